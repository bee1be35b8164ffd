#pragma once

// "Run this on a worker thread, then that on the main loop", for the shell
// and the web-process extension. Header-only; needs GIO.

#include <gio/gio.h>

#include <functional>
#include <utility>

namespace quellin {

// Runs `work` on a GIO worker thread and then `done` in the main context of
// the calling thread. File system calls (a 100 MB flush, a slow network
// folder) never block the window this way.
inline void run_on_worker(std::function<void()> work, std::function<void()> done) {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  auto* job = new Job{std::move(work), std::move(done)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        static_cast<Job*>(g_task_get_task_data(G_TASK(result)))->done();
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    static_cast<Job*>(data)->work();
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

}  // namespace quellin
