#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_server.h"
#include "core/pending_files.h"

namespace quellin::shell {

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
  bool close_listening = false;
  std::unique_ptr<core::PendingFiles> pending;
  core::FileServerOptions file_server;
  DropState drop;
};

// Sends a host event to the page. A failure (no page, no listener) is ignored.
void emit_event(Host& host, const std::string& event, const nlohmann::json& payload);

// Appends paths to the queue and announces them with `open-file`.
void queue_and_announce(Host& host, const std::vector<std::string>& paths);

// Registers the app, file and command schemes on the web context.
void register_schemes(Host& host);

// Connects the native drag-and-drop signals on the web view.
void connect_drop_handling(Host& host);

// Shows a native message box (used for window.alert), titled with the
// product name; `done` runs when it is dismissed.
void show_message_box(Host& host, const std::string& text, const std::string& title,
                      GtkMessageType type, std::function<void()> done);

}  // namespace quellin::shell
