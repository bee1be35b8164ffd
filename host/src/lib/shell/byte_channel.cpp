#include "shell/byte_channel.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "core/atomic_write.h"
#include "core/file_server.h"
#include "core/navigation.h"
#include "core/save_pdf.h"
#include "shell/byte_channel_protocol.h"
#include "shell/gobject_ptr.h"

namespace quellin::shell {

namespace {

// Runs `work` on a GIO worker thread and then `done` on the main thread. File
// system calls of the channel (a 100 MB flush, a slow network folder) never
// block the window.
void run_in_thread(std::function<void()> work, std::function<void()> done) {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  auto* job = new Job{std::move(work), std::move(done)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        job->done();
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    static_cast<Job*>(data)->work();
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

// Owns a descriptor until it is handed on.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void reply(WebKitUserMessage* message, const char* name, GVariant* parameters, int fd = -1) {
  GObjectPtr<GUnixFDList> fds;
  if (fd >= 0) {
    fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new());
    // The list holds its own duplicate; ours is closed by its owner.
    g_unix_fd_list_append(fds.get(), fd, nullptr);
  }
  // The new message's floating reference is taken over by the reply.
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new_with_fd_list(name, parameters, fds.get()));
}

struct Save {
  GObjectPtr<WebKitUserMessage> open_message;
  std::string headers_json;
  guint64 token = 0;
  std::string target;  // as the request named it
  // The temporary file until the commit; dropped uncommitted, it removes
  // itself.
  std::optional<core::SavingFile> file;
  bool committing = false;
};

// One per view. Saves queue here so that two of them never overlap, as the
// save_pdf command never does: the second one's temporary file is created
// only after the first one has been renamed.
struct Channel {
  Host* host = nullptr;
  std::deque<std::unique_ptr<Save>> saves;
  bool front_open = false;  // the front save's descriptor is out with the page
  guint64 next_token = 1;
};

void start_next_save(const std::shared_ptr<Channel>& channel);

void finish_front_save(const std::shared_ptr<Channel>& channel) {
  channel->saves.pop_front();
  channel->front_open = false;
  start_next_save(channel);
}

// Checks the headers and creates the temporary file, both exactly as save_pdf
// does, then lends the page the descriptor to write into.
void start_next_save(const std::shared_ptr<Channel>& channel) {
  if (channel->saves.empty() || channel->front_open) return;
  channel->front_open = true;
  Save* save = channel->saves.front().get();
  auto error = std::make_shared<std::string>();
  core::KnownFiles* known = &channel->host->known_files;
  run_in_thread(
      [save, error, known] {
        core::Headers headers;
        const auto pairs = nlohmann::json::parse(save->headers_json, nullptr, false);
        if (pairs.is_array()) {
          for (const auto& pair : pairs) {
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
              headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
            }
          }
        }
        auto target = core::save_target(headers);
        if (!target) {
          *error = target.error_message();
          return;
        }
        auto file =
            core::open_saving_file(*target, core::expected_identity(*target, headers, *known));
        if (!file) {
          *error = file.error_message();
          return;
        }
        save->target = std::move(*target);
        save->file.emplace(std::move(*file));
      },
      [channel, save, error] {
        if (!error->empty()) {
          reply(save->open_message.get(), channel::kSaveOpen,
                g_variant_new("(bts)", FALSE, guint64{0}, error->c_str()));
          finish_front_save(channel);
          return;
        }
        save->token = channel->next_token++;
        reply(save->open_message.get(), channel::kSaveOpen,
              g_variant_new("(bts)", TRUE, save->token, ""), save->file->fd());
        save->open_message = {};
      });
}

void on_save_open(const std::shared_ptr<Channel>& channel, WebKitUserMessage* message) {
  const char* headers = nullptr;
  guint64 size = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(&st)", &headers, &size);
  auto save = std::make_unique<Save>();
  save->open_message = GObjectPtr<WebKitUserMessage>::retain(message);
  save->headers_json = headers;
  channel->saves.push_back(std::move(save));
  start_next_save(channel);
}

// The page has written the bytes (or failed to): flush, rename and answer as
// save_pdf does.
void on_save_commit(const std::shared_ptr<Channel>& channel, WebKitUserMessage* message) {
  guint64 token = 0;
  gint32 write_error = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(ti)", &token, &write_error);
  if (!channel->front_open || channel->saves.empty() || channel->saves.front()->token != token) {
    reply(message, channel::kSaveCommit, g_variant_new("(bs)", FALSE, "no such save"));
    return;
  }
  Save* save = channel->saves.front().get();
  if (save->committing) {
    reply(message, channel::kSaveCommit, g_variant_new("(bs)", FALSE, "no such save"));
    return;
  }
  save->committing = true;
  auto keep = GObjectPtr<WebKitUserMessage>::retain(message);
  auto status = std::make_shared<core::Status>(core::ok_status());
  core::KnownFiles* known = &channel->host->known_files;
  run_in_thread(
      [save, write_error, status, known] {
        auto written = core::commit_saving_file(std::move(*save->file), write_error);
        save->file.reset();
        if (!written) {
          *status = core::Status::error(written.error_message());
          return;
        }
        core::remember_saved(save->target, *written, *known);
      },
      [channel, keep, status] {
        reply(keep.get(), channel::kSaveCommit,
              g_variant_new("(bs)", status->ok(),
                            status->ok() ? "" : status->error_message().c_str()));
        finish_front_save(channel);
      });
}

// Opens the file exactly as the file scheme would and hands over its
// descriptor; a refusal carries the scheme's status.
void on_read_file(const std::shared_ptr<Channel>& channel, WebKitUserMessage* message) {
  const char* path = nullptr;
  g_variant_get(webkit_user_message_get_parameters(message), "(&s)", &path);
  auto opening = std::make_shared<core::FileOpening>();
  auto keep = GObjectPtr<WebKitUserMessage>::retain(message);
  const core::FileScope scope = channel->host->file_server.scope;
  run_in_thread(
      [opening, scope, native_path = std::string(path)] {
        *opening = core::open_in_scope(native_path, scope);
      },
      [opening, keep, known = &channel->host->known_files] {
        Fd fd(opening->fd);
        if (opening->status == 200) known->remember(opening->canonical_path, opening->identity);
        reply(keep.get(), channel::kReadFile,
              g_variant_new("(ut)", static_cast<guint32>(opening->status), opening->size),
              fd.get());
      });
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const auto& channel = *static_cast<std::shared_ptr<Channel>*>(data);
  // The extension serves our own pages only; this side checks again, since
  // it alone decides what may be read or written.
  const char* uri = webkit_web_view_get_uri(view);
  const std::string own_prefix = std::string(core::kAppOrigin) + "/";
  if (!uri || std::string_view(uri).rfind(own_prefix, 0) != 0) return FALSE;

  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto has_type = [&](const char* type) {
    return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(type));
  };
  if (g_strcmp0(name, channel::kReadFile) == 0 && has_type("(s)")) {
    on_read_file(channel, message);
  } else if (g_strcmp0(name, channel::kSaveOpen) == 0 && has_type("(st)")) {
    on_save_open(channel, message);
  } else if (g_strcmp0(name, channel::kSaveCommit) == 0 && has_type("(ti)")) {
    on_save_commit(channel, message);
  } else {
    return FALSE;
  }
  return TRUE;
}

// A web process that ends mid-save never commits; its temporary file goes as
// one of a failed write does, and the saves behind it go on.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  const auto& channel = *static_cast<std::shared_ptr<Channel>*>(data);
  if (channel->front_open && !channel->saves.empty() && channel->saves.front()->token != 0 &&
      !channel->saves.front()->committing) {
    finish_front_save(channel);
  }
}

std::string extension_folder() {
  // Beside the executable first (the build tree, a relocated installation),
  // then where `make install` put it.
  GUniquePtr<char> exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe) {
    GUniquePtr<char> bin_dir(g_path_get_dirname(exe.get()));
    GUniquePtr<char> folder(g_build_filename(bin_dir.get(), channel::kFolderFromBinary, nullptr));
    GUniquePtr<char> library(g_build_filename(folder.get(), channel::kLibraryName, nullptr));
    if (g_file_test(library.get(), G_FILE_TEST_IS_REGULAR)) {
      GUniquePtr<char> canonical(g_canonicalize_filename(folder.get(), nullptr));
      return canonical.get();
    }
  }
#ifdef QUELLIN_WEBEXT_INSTALL_DIR
  GUniquePtr<char> installed(
      g_build_filename(QUELLIN_WEBEXT_INSTALL_DIR, channel::kLibraryName, nullptr));
  if (g_file_test(installed.get(), G_FILE_TEST_IS_REGULAR)) return QUELLIN_WEBEXT_INSTALL_DIR;
#endif
  return {};
}

}  // namespace

void enable_byte_channel(Host& host) {
  const std::string folder = extension_folder();
  if (folder.empty()) {
    std::fprintf(stderr,
                 "Quellin PDF: the byte channel's extension is missing; documents go through "
                 "the file scheme\n");
    return;
  }
  webkit_web_context_set_web_extensions_directory(host.context, folder.c_str());
  // The extension installs itself only into pages under this prefix.
  const std::string own_prefix = std::string(core::kAppOrigin) + "/";
  webkit_web_context_set_web_extensions_initialization_user_data(
      host.context, g_variant_new_string(own_prefix.c_str()));
  // With the web-process sandbox on, only listed folders are visible inside.
  webkit_web_context_add_path_to_sandbox(host.context, folder.c_str(), TRUE);
}

void attach_byte_channel(Host& host, WebKitWebView* view) {
  auto* channel = new std::shared_ptr<Channel>(std::make_shared<Channel>());
  (*channel)->host = &host;
  auto destroy = [](gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Channel>*>(data);
  };
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message), channel,
                        destroy, GConnectFlags(0));
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), channel);
}

}  // namespace quellin::shell
