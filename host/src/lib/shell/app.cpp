#include "shell/app.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "core/asset_bundle.h"
#include "core/bridge_ops.h"
#include "core/graphics.h"
#include "core/launch_paths.h"
#include "core/navigation.h"
#include "core/result.h"
#include "shell/bridge_ops_shell.h"
#include "shell/bridge_script.h"
#include "shell/byte_channel.h"
#include "shell/dialogs.h"
#include "shell/drop.h"
#include "shell/events.h"
#include "shell/host.h"
#include "shell/live_files.h"
#include "shell/print.h"
#include "shell/schemes.h"

namespace quellin::shell {

namespace {

constexpr const char* kAutomationSwitch = "--automation";

// A render node no device has (see `run`).
constexpr const char* kNoRenderNode = "/dev/dri/none";

// Start-up failures are fatal: the message goes to stderr, and the process
// ends with a failure status before any window shows.
void report_fatal(const std::string& message) {
  std::fprintf(stderr, "Quellin PDF: fatal error: %s\n", message.c_str());
  std::fflush(stderr);
}

// A failure inside the event loop (the setup hook) stops the loop; run()
// then returns the failure status.
void fail_in_loop(Host& host, const std::string& message) {
  report_fatal(message);
  host.failed = true;
  g_application_quit(G_APPLICATION(host.app));
}

// ---------------------------------------------------------------------------
// Web view policies.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      const std::string url = uri ? uri : "";
      const guint modifiers = webkit_navigation_action_get_modifiers(action);
      const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                              (webkit_navigation_action_is_user_gesture(action) &&
                               (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
      if (new_window) {
        // A "_blank" link or a Ctrl/Shift click never opens a second view;
        // web, mail and phone links go to the system's handlers instead.
        core::run_bridge_op(*host.bridge, *host.config, "open_url", {{"url", url}},
                            [](const core::CommandResult&) {});
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (core::navigation_allowed(url)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Anything the view cannot show would become a download; refuse it.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// window.open() never creates a second view.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Nothing is ever written to disk behind the user's back.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  auto& host = *static_cast<Host*>(data);
  // The page's script waits until the dialog is closed.
  webkit_script_dialog_ref(dialog);
  show_message_box(host,
                   {webkit_script_dialog_get_message(dialog), host.config->product_name,
                    core::MessageKind::Info},
                   [dialog] {
                     webkit_script_dialog_close(dialog);
                     webkit_script_dialog_unref(dialog);
                   });
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!host.close_listening) return FALSE;
  // The page decides: it runs its handlers and destroys the window itself
  // unless one of them prevents it.
  emit_event(host, core::kCloseRequestedEvent, nullptr);
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  host.window = nullptr;
  host.view = nullptr;
}

void drop_launch_files(Host& host, WebKitUserContentManager* manager);

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Host*>(data)->restarts.page_loaded();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // The page is gone with its close handlers; let the window close normally
  // and show the viewer again. It brings back its own tabs, so the files the
  // window was launched with are not offered to it again.
  host.close_listening = false;
  drop_launch_files(host, webkit_web_view_get_user_content_manager(view));
  if (host.restarts.ended()) {
    std::fprintf(stderr, "Quellin PDF: the web process ended; reloading the viewer\n");
    webkit_web_view_reload(view);
    return;
  }
  // It ended each time before the page had loaded: restarting it again would
  // only repeat that. Say so, and close the window, which shows nothing.
  std::fprintf(stderr,
               "Quellin PDF: the web process ended %d times while the viewer loaded; "
               "not restarting it\n",
               core::ViewerRestarts::kLimit + 1);
  show_message_box(host,
                   {"Quellin PDF could not start its document viewer: it stopped each time it "
                    "was started.",
                    host.config->product_name, core::MessageKind::Error},
                   [&host] {
                     if (host.window) gtk_widget_destroy(host.window);
                   });
}

void set_window_icon(GtkWindow* window) {
  const core::AssetEntry* entry = core::find_asset("/brand/icon.png");
  if (!entry) return;
  auto bytes = core::decompress_asset(*entry);
  if (!bytes) return;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()),
                              bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      gtk_window_set_icon(window, pixbuf);
    }
  }
}

// ---------------------------------------------------------------------------
// The web context: schemes, data directories, automation.

// Adds `source` to run at document start in the top frame of our own pages
// only (the bridge and the page's flags exist for no other page). Returns the
// script, whose reference the caller owns.
WebKitUserScript* new_page_script(WebKitUserContentManager* manager, const char* source) {
  const std::string own_pages = std::string(core::kAppScheme) + "://*/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  return script;
}

void add_page_script(WebKitUserContentManager* manager, const char* source) {
  webkit_user_script_unref(new_page_script(manager, source));
}

void drop_launch_files(Host& host, WebKitUserContentManager* manager) {
  if (!host.launch_files) return;
  if (manager) webkit_user_content_manager_remove_script(manager, host.launch_files);
  webkit_user_script_unref(host.launch_files);
  host.launch_files = nullptr;
}

// Lists the files queued for the page in its next load
// (`__quellinLaunchFiles`), so that it opens them at once: asking the host
// first costs the first page a round trip through a main thread that is
// busiest just then. The page still drains the queue, and opens from the
// answer only what the list did not have.
void list_launch_files(Host& host, WebKitUserContentManager* manager) {
  drop_launch_files(host, manager);
  if (!manager || !host.pending) return;
  const std::string script = core::launch_files_script(host.pending->snapshot());
  if (!script.empty()) host.launch_files = new_page_script(manager, script.c_str());
}

// Tells the page, from its next load on, that the window opens with files:
// it then starts the engine's worker while it loads (web/early-worker.js). An
// empty window starts none. Files named at launch are known when the view is
// made; files of a desktop open request arrive just after, long before the
// web process has loaded the page.
void flag_opening_with_files(Host& host, WebKitUserContentManager* manager) {
  list_launch_files(host, manager);
  if (host.flagged_files || !manager) return;
  host.flagged_files = true;
  add_page_script(manager,
                  "Object.defineProperty(window, '__quellinOpensWithFiles', { value: true });");
}

// For start-up profiles (QUELLIN_TRACE_BUSY set): notes in `__quellinBusy`
// each stretch of over 20 ms, in the page's first ten seconds, in which its
// main thread ran none of the page's own tasks: a message posted to itself
// again and again, which runs whenever the thread gets to it. It costs the
// page a task every few milliseconds, so it is kept out of timed runs.
constexpr const char* kBusyWatch = R"js((() => {
  const busy = [];
  Object.defineProperty(window, "__quellinBusy", { value: busy });
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 20) busy.push([last, now]);
    last = now;
    if (now < 10000) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
})();)js";

WebKitWebView* create_view(Host& host) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_page_script(manager.get(), std::string(bridge_script()).c_str());
  if (host.pending && !host.pending->empty()) flag_opening_with_files(host, manager.get());
  if (g_getenv("QUELLIN_TRACE_BUSY")) add_page_script(manager.get(), kBusyWatch);

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
      "enable-developer-extras", host.automation ? TRUE : FALSE,
      "enable-write-console-messages-to-stdout",
      (host.automation || g_getenv("QUELLIN_CONSOLE_TO_STDOUT")) ? TRUE : FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
      FALSE, "enable-javascript-markup", TRUE, nullptr));
  // Pages are canvases the engine has drawn already; compositing them through
  // a software GL only doubles their memory and the CPU's work.
  if (!host.gpu) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context,
                                            "user-content-manager", manager.get(), "settings",
                                            settings.get(), "is-controlled-by-automation",
                                            host.automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &host);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);
  attach_byte_channel(host, view);
  connect_printing(host, view);
  return view;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // The session drives the real main window, wired as in a normal start.
  return host.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host.config->product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &host);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (host.window) gtk_widget_destroy(host.window);
}

void create_context(Host& host) {
  const std::string app_dir = "quellin-pdf";
  GUniquePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), app_dir.c_str(), nullptr));
  GUniquePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), app_dir.c_str(), nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  host.context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr));
  // The web view's memory cache must stay on. While the page's first script
  // is fetched, WebKit asks ahead for the modules and style sheets below it;
  // without a memory cache those early answers are thrown away and every
  // bundle file is fetched and fed through the page's main thread twice.
  // Nothing else is kept: the file scheme answers no-store, commands are
  // POSTs, and no page is ever left for another.
  webkit_web_context_set_cache_model(host.context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Every PDF is untrusted content parsed in the web process, so that process
  // runs in WebKit's sandbox (bubblewrap, seccomp, a filtered D-Bus proxy).
  // It needs no file of the user's: documents come through the file scheme,
  // saves go through the host, and both are served by this process.
  webkit_web_context_set_sandbox_enabled(host.context, TRUE);
  g_signal_connect(host.context, "download-started", G_CALLBACK(on_download_started), &host);
  if (host.automation) {
    webkit_web_context_set_automation_allowed(host.context, TRUE);
    g_signal_connect(host.context, "automation-started", G_CALLBACK(on_automation_started), &host);
  }
  register_schemes(host);
  enable_byte_channel(host);
}

// ---------------------------------------------------------------------------
// Setup hook: the main window.

core::Status create_main_window(Host& host, const core::WindowEntry& entry) {
  // The page is asked for first: the load starts the web process, which
  // takes some 300 ms to start, and the window is built meanwhile (its icon
  // alone is a 512-pixel image to decode).
  WebKitWebView* view = create_view(host);
  if (!view) return core::Status::error("the web view could not be created");
  g_object_ref_sink(view);
  GObjectPtr<WebKitWebView> view_ref = GObjectPtr<WebKitWebView>::adopt(view);
  const std::string url =
      std::string(core::kAppScheme) + "://" + std::string(core::kAppHost) + "/" + entry.url;
  webkit_web_view_load_uri(view, url.c_str());

  GtkWidget* window = gtk_application_window_new(host.app);
  if (!window) return core::Status::error("the window could not be created");
  gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), entry.width, entry.height);
  gtk_window_set_resizable(GTK_WINDOW(window), entry.resizable);
  gtk_widget_set_name(window, entry.label.c_str());
  set_window_icon(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  host.window = window;
  host.view = view;
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &host);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), &host);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &host);
  if (entry.drag_drop) connect_drop_handling(host);

  if (entry.visible) {
    gtk_widget_show_all(window);
    if (entry.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return core::ok_status();
}

void on_startup(GApplication*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  create_context(host);
  if (host.config->windows.empty()) {
    fail_in_loop(host, "the main window's entry is missing from the application configuration");
    return;
  }
  // The window is built from a copy of the first entry.
  const core::WindowEntry entry = host.config->windows.front();
  auto created = create_main_window(host, entry);
  if (!created) fail_in_loop(host, "setting up the main window failed: " + created.error_message());
}

// Brings the window forward and gives it the focus. GtkApplication has already
// taken the launch's activation token (its startup notification id) from the
// request's platform data, so the window system sees the launcher's time and
// lets the window take the focus from whatever is on top.
void raise_window(Host& host) {
  if (!host.window) return;
  gtk_window_deiconify(GTK_WINDOW(host.window));
  gtk_window_present(GTK_WINDOW(host.window));
}

// A plain activation (the launcher clicked while running) brings the window
// forward.
void on_activate(GApplication*, gpointer data) { raise_window(*static_cast<Host*>(data)); }

// Paths the user named at a launch, resolved against the folder that launch
// was started in; they count as chosen.
std::vector<std::string> chosen_launch_paths(Host& host, const std::vector<std::string>& args,
                                             const char* folder) {
  auto paths = core::absolute_paths(core::launch_paths(args), folder ? folder : "");
  choose_files(host, paths);
  return paths;
}

// Second launches and the first launch's own command line arrive here.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) return EXIT_SUCCESS;
  raise_window(host);
  gint argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv.get()[i]);
  // A relative path names a file of the folder the second launch was started
  // in, not of ours.
  queue_and_announce(
      host, chosen_launch_paths(host, args, g_application_command_line_get_cwd(command_line)));
  return EXIT_SUCCESS;
}

// The desktop's open-documents request (D-Bus activation with file URIs).
void on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  std::vector<std::string> paths;
  for (gint i = 0; i < n_files; ++i) {
    GUniquePtr<char> uri(g_file_get_uri(files[i]));
    if (auto path = core::local_path_from_file_url(uri.get())) paths.push_back(std::move(*path));
  }
  raise_window(host);
  choose_files(host, paths);
  queue_and_announce(host, paths);
  if (host.view && !paths.empty()) {
    flag_opening_with_files(host, webkit_web_view_get_user_content_manager(host.view));
  }
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, core::generated_config()); }

int run(int argc, char** argv, const core::AppConfig& config) {
  // WebAssembly JPEG 2000 decoding needs relaxed SIMD, which must be enabled
  // before the first web context exists.
  g_setenv("JSC_useWasmRelaxedSIMD", "1", FALSE);
  // Without a GPU the view draws without compositing (see the view's
  // settings), so the window draws nothing with GL. GTK would still start the
  // software rasteriser to choose the window's visual, and WebKit's GPU-buffer
  // renderer would load it too, both before the web process is spawned. With
  // both off, this process still loaded it, and its compiler library, just
  // to learn which render node to give the web process: none, on a machine
  // without one. Naming a node that no device has gives the web process the
  // same answer (it finds no such device) without loading anything here;
  // the web process, which cannot start without a GL display of its own,
  // still loads the rasteriser itself. Launches with a PDF reached page 1
  // some 50 ms sooner. A user's own choice in the environment stands.
  static Host host;
  host.gpu = core::has_gpu_render_node();
  if (!host.gpu) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, FALSE);
  }

  host.config = &config;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], kAutomationSwitch) == 0) host.automation = true;
    args.emplace_back(argv[i]);
  }

  // The launch paths are queued before the loop runs, so the page's first
  // drain finds them.
  GUniquePtr<char> folder(g_get_current_dir());
  host.pending =
      std::make_unique<core::PendingFiles>(chosen_launch_paths(host, args, folder.get()));
  host.file_server.scope.allow = config.file_scope_allow;
  host.file_server.scope.deny = config.file_scope_deny;
  host.file_server.allow_origin = std::string(core::kAppOrigin);
  host.bridge = make_bridge_host(host);

  auto valid = core::validate_config(config);
  if (!valid) {
    report_fatal("building the application failed: " + valid.error_message());
    return EXIT_FAILURE;
  }
  g_set_application_name(config.product_name.c_str());
  host.app = gtk_application_new(config.identifier.c_str(),
                                 static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                                G_APPLICATION_HANDLES_OPEN));
  if (!host.app) {
    report_fatal("building the application failed: the application object could not be created");
    return EXIT_FAILURE;
  }
  g_signal_connect(host.app, "startup", G_CALLBACK(on_startup), &host);
  g_signal_connect(host.app, "activate", G_CALLBACK(on_activate), &host);
  g_signal_connect(host.app, "command-line", G_CALLBACK(on_command_line), &host);
  g_signal_connect(host.app, "open", G_CALLBACK(on_open), &host);

  const int status = g_application_run(G_APPLICATION(host.app), argc, argv);
  return host.failed ? EXIT_FAILURE : status;
}

}  // namespace quellin::shell
