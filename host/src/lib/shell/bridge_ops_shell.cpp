/*
 * Carries out the bridge's window, dialog and file requests on the GTK main window and the state
 * held in Host. Most operations forward to the dialog and live-file helpers or set a field of Host
 * that other code reads. Dialogs and URL launches answer later through the callback they are
 * given. The adapter keeps only a reference, so Host must outlive it.
 */
#include "shell/bridge_ops_shell.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "base/gobject_ptr.h"
#include "shell/dialogs.h"
#include "shell/live_files.h"

namespace quellin::shell {

namespace {

using LaunchAnswer = std::function<void(std::string error)>;

void on_launch_done(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the callback allocated in launch_url, so it is freed on every path out of here. An
  // empty string reports success.
  std::unique_ptr<LaunchAnswer> done(static_cast<LaunchAnswer*>(data));
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &raw);
  GErrorPtr error(raw);
  if (ok) {
    (*done)("");
  } else {
    (*done)(error ? error->message : "the URL could not be opened");
  }
}

class GtkBridgeHost : public core::BridgeHost {
 public:
  explicit GtkBridgeHost(Host& host) : host_(host) {}

  void set_title(const std::string& title) override {
    if (host_.window) gtk_window_set_title(GTK_WINDOW(host_.window), title.c_str());
  }

  void listen_close(bool listening) override { host_.close_listening = listening; }

  void close_window() override {
    // The request goes through the normal close path so GTK tears the window
    // down as usual; the page is not asked again.
    host_.close_listening = false;
    if (host_.window) gtk_window_close(GTK_WINDOW(host_.window));
  }

  void destroy_window() override {
    // Unlike gtk_window_close, this emits no delete-event, so the close path and its listening
    // flag are bypassed.
    if (host_.window) gtk_widget_destroy(host_.window);
  }

  // For Open, the wrapper captures this, so the adapter must still exist when the dialog answers.
  void file_dialog(const core::FileDialogRequest& request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    if (request.mode != core::FileDialogRequest::Mode::Open) {
      show_file_dialog(host_, request, std::move(done));
      return;
    }
    // Files picked in the Open dialog are chosen by the user.
    show_file_dialog(host_, request, [this, done = std::move(done)](auto paths) {
      // Runs before done, which moves the paths away and may lead the caller to use them at once.
      // An empty optional registers nothing but is still passed on.
      if (paths) choose_files(host_, *paths);
      done(std::move(paths));
    });
  }

  void message_dialog(const core::MessageRequest& request, std::function<void()> done) override {
    show_message_box(host_, request, std::move(done));
  }

  void confirm_dialog(const core::ConfirmRequest& request,
                      std::function<void(bool ok)> done) override {
    show_confirm_dialog(host_, request, std::move(done));
  }

  void launch_url(const std::string& url, std::function<void(std::string error)> done) override {
    // Ownership of the heap copy passes to on_launch_done, since this call returns before the
    // launch has finished.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launch_done,
                                            new LaunchAnswer(std::move(done)));
  }

  void set_print_page_size(const std::optional<core::PageSize>& size) override {
    host_.print_page_size = size;
  }

  void watch_files(const std::vector<std::string>& paths) override {
    watch_open_files(host_, paths);
  }

  std::vector<core::RecentFile> recent_files(size_t limit) override {
    return shell::recent_files(limit);
  }

  bool choose_recent(const std::string& path) override { return choose_recent_file(host_, path); }

  std::string refusal_reason(const std::string& path) override { return explain_refusal(path); }

 private:
  Host& host_;
};

}  // namespace

std::unique_ptr<core::BridgeHost> make_bridge_host(Host& host) {
  return std::make_unique<GtkBridgeHost>(host);
}

}  // namespace quellin::shell
