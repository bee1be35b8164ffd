#include "shell/byte_channel.h"

#include <gio/gunixfdlist.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/channel_messages.h"
#include "base/gobject_ptr.h"
#include "base/unique_fd.h"
#include "base/worker.h"
#include "core/navigation.h"
#include "core/save_queue.h"
#include "core/scoped_open.h"

namespace quellin::shell {

namespace {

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

// One per view. Saves queue so that two of them never overlap, as the
// save_pdf command never does (see core/save_queue.h).
struct Channel {
  explicit Channel(Host& host) : host(&host), saves(run_on_worker, &host.known_files) {}
  Host* host;
  core::SaveQueue saves;
};

void on_save_open(const std::shared_ptr<Channel>& channel, WebKitUserMessage* message) {
  const char* headers = nullptr;
  guint64 size = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(&st)", &headers, &size);
  auto keep = GObjectPtr<WebKitUserMessage>::retain(message);
  channel->saves.open(headers, [keep](const core::SaveOpened& opened) {
    reply(keep.get(), channel::kSaveOpen,
          g_variant_new("(bts)", opened.ok, guint64{opened.token}, opened.error.c_str()),
          opened.fd);
  });
}

// The page has written the bytes (or failed to): flush, rename and answer as
// save_pdf does.
void on_save_commit(const std::shared_ptr<Channel>& channel, WebKitUserMessage* message) {
  guint64 token = 0;
  gint32 write_error = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(ti)", &token, &write_error);
  auto keep = GObjectPtr<WebKitUserMessage>::retain(message);
  channel->saves.commit(token, write_error, [keep](const core::Status& status) {
    reply(keep.get(), channel::kSaveCommit,
          g_variant_new("(bs)", status.ok(), status.ok() ? "" : status.error_message().c_str()));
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
  run_on_worker(
      [opening, scope, native_path = std::string(path)] {
        *opening = core::open_in_scope(native_path, scope);
      },
      [opening, keep, known = &channel->host->known_files] {
        UniqueFd fd(opening->fd);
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
  (*static_cast<std::shared_ptr<Channel>*>(data))->saves.writer_gone();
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
  auto* channel = new std::shared_ptr<Channel>(std::make_shared<Channel>(host));
  auto destroy = [](gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Channel>*>(data);
  };
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message), channel,
                        destroy, GConnectFlags(0));
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), channel);
}

}  // namespace quellin::shell
