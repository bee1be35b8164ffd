#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "core/bridge_ops.h"
#include "core/config.h"
#include "core/file_server.h"
#include "core/page_size.h"
#include "core/pending_files.h"
#include "core/viewer_restarts.h"

namespace quellin::shell {

// The open tabs' files as the host follows them (live_files.cpp).
struct LiveFiles;

// State of a drag over the web view, for the page's drop events.
struct DropState {
  bool inside = false;
  bool requesting_enter = false;
  bool requesting_drop = false;
  guint pending_leave = 0;
  int x = 0;
  int y = 0;
};

// Everything the running host owns. One instance for the life of the process;
// signal handlers receive it as user data.
struct Host {
  const core::AppConfig* config = nullptr;
  GtkApplication* app = nullptr;  // owned by run()
  GtkWidget* window = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view = nullptr;  // owned by the window
  WebKitWebContext* context = nullptr;
  bool automation = false;
  // Whether the machine has a GPU to draw with (core::has_gpu_render_node),
  // looked at once at start-up.
  bool gpu = false;
  bool close_listening = false;
  std::unique_ptr<core::PendingFiles> pending;
  // Whether the page has been told that the window opens with files.
  bool flagged_files = false;
  // The page script listing the queued files for the page's next load; one
  // reference, dropped before the page is reloaded (app.cpp).
  WebKitUserScript* launch_files = nullptr;
  // The window system as the bridge operations see it (bridge_ops_shell.h).
  std::unique_ptr<core::BridgeHost> bridge;
  core::FileServerOptions file_server;
  // Each file as the page last read it or a save last wrote it; the file
  // scheme, the byte channel and save_pdf share it.
  core::KnownFiles known_files;
  DropState drop;
  // The page size the page announced for the print it is starting; taken by
  // the next print dialog (print.h).
  std::optional<core::PageSize> print_page_size;
  std::shared_ptr<LiveFiles> live_files;
  // Whether the viewer is loaded again when its web process ends.
  core::ViewerRestarts restarts;
  // Set when start-up fails inside the event loop; run() returns failure.
  bool failed = false;
};

}  // namespace quellin::shell
