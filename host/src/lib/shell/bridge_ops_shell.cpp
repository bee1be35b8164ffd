#include "shell/bridge_ops_shell.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bridge_ops.h"
#include "core/utf8.h"
#include "shell/gobject_ptr.h"

namespace quellin::shell {

namespace {

std::string string_arg(const nlohmann::json& args, const char* key,
                       const std::string& fallback = "") {
  auto it = args.find(key);
  return (it != args.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

bool bool_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// File filters: each extension matches in any letter case ("pdf" -> "*.[pP][dD][fF]").
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& filter : *it) {
    if (!filter.is_object()) continue;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, string_arg(filter, "name", "Files").c_str());
    auto exts = filter.find("extensions");
    if (exts != filter.end() && exts->is_array()) {
      for (const auto& ext : *exts) {
        if (!ext.is_string()) continue;
        std::string pattern = "*.";
        for (char c : ext.get<std::string>()) {
          const char lower = static_cast<char>(g_ascii_tolower(c));
          const char upper = static_cast<char>(g_ascii_toupper(c));
          if (lower != upper) {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
          } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += c;
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        if (ext.get<std::string>() == "*") pattern = "*";
        gtk_file_filter_add_pattern(f, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
}

// A modal message dialog over the main window, titled, without buttons yet.
GtkWidget* new_message_dialog(Host& host, const std::string& text, const std::string& title,
                              GtkMessageType type) {
  GtkWidget* dialog = gtk_message_dialog_new(
      host.window ? GTK_WINDOW(host.window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}

using DialogAnswer = std::function<void(gint response)>;

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response);
}

// Shows the dialog with OK as its default (Return); Escape answers cancel or
// close. `answer` gets the response once, after the dialog is gone.
void run_message_dialog(GtkWidget* dialog, DialogAnswer answer) {
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_dialog_response),
                   new DialogAnswer(std::move(answer)));
  gtk_widget_show(dialog);
}

struct ChooserState {
  bool multiple;
  OpCallback done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
  // The reference taken at creation is released once the answer is in.
  auto owned = GObjectPtr<GtkNativeDialog>::adopt(dialog);
  nlohmann::json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GSList* files = gtk_file_chooser_get_files(chooser);
    std::vector<std::string> paths;
    for (GSList* l = files; l; l = l->next) {
      GUniquePtr<char> path(g_file_get_path(G_FILE(l->data)));
      // Paths travel as JSON text: bytes that are not UTF-8 become U+FFFD.
      if (path) paths.push_back(core::utf8_lossy(path.get()));
    }
    g_slist_free_full(files, g_object_unref);
    if (state->multiple) {
      result = paths;
    } else if (!paths.empty()) {
      result = paths.front();
    }
  }
  state->done(std::move(result));
}

void file_dialog(Host& host, bool save, const nlohmann::json& args, OpCallback done) {
  const bool directory = bool_arg(args, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = string_arg(args, "title", save ? "Save" : "Open");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), host.window ? GTK_WINDOW(host.window) : nullptr, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  const bool multiple = !save && bool_arg(args, "multiple");
  gtk_file_chooser_set_select_multiple(fc, multiple);
  add_filters(fc, args);
  const std::string default_path = string_arg(args, "defaultPath");
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!default_path.empty()) {
      if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, default_path.c_str());
      } else {
        GUniquePtr<char> dir(g_path_get_dirname(default_path.c_str()));
        GUniquePtr<char> base(g_path_get_basename(default_path.c_str()));
        if (g_path_is_absolute(default_path.c_str()) &&
            g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(fc, dir.get());
        }
        gtk_file_chooser_set_current_name(fc, base.get());
      }
    }
  } else if (!default_path.empty() && g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(fc, default_path.c_str());
  }
  auto* state = new ChooserState{multiple, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void confirm_dialog(Host& host, const nlohmann::json& args, OpCallback done) {
  GtkWidget* dialog = new_message_dialog(host, string_arg(args, "text"),
                                         string_arg(args, "title", host.config->product_name),
                                         message_type(string_arg(args, "kind", "info")));
  gtk_dialog_add_button(GTK_DIALOG(dialog), string_arg(args, "cancelLabel", "Cancel").c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), string_arg(args, "okLabel", "Ok").c_str(),
                        GTK_RESPONSE_OK);
  run_message_dialog(dialog, [done = std::move(done)](gint response) {
    done(nlohmann::json(response == GTK_RESPONSE_OK));
  });
}

void on_open_url_done(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpCallback> done(static_cast<OpCallback*>(data));
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &raw);
  GErrorPtr error(raw);
  if (ok) {
    (*done)(nlohmann::json(nullptr));
  } else {
    (*done)(core::CommandResult::error(error ? error->message : "the URL could not be opened"));
  }
}

}  // namespace

void show_message_box(Host& host, const std::string& text, const std::string& title,
                      GtkMessageType type, std::function<void()> done) {
  GtkWidget* dialog = new_message_dialog(host, text, title, type);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  run_message_dialog(dialog, [done = std::move(done)](gint) {
    if (done) done();
  });
}

void open_url(const std::string& url, OpCallback done) {
  if (!core::opener_allows(url)) {
    done(core::CommandResult::error("Not allowed to open url " + url));
    return;
  }
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_open_url_done,
                                          new OpCallback(std::move(done)));
}

void run_bridge_op(Host& host, const std::string& op, const nlohmann::json& args, OpCallback done) {
  if (op == "set_title") {
    if (host.window)
      gtk_window_set_title(GTK_WINDOW(host.window), string_arg(args, "title").c_str());
    done(nlohmann::json(nullptr));
  } else if (op == "listen_close") {
    host.close_listening = bool_arg(args, "listening");
    done(nlohmann::json(nullptr));
  } else if (op == "close_window") {
    // Close handlers ran in the page already; the request goes through the
    // normal close path so GTK tears the window down as usual.
    done(nlohmann::json(nullptr));
    host.close_listening = false;
    if (host.window) gtk_window_close(GTK_WINDOW(host.window));
  } else if (op == "destroy_window") {
    done(nlohmann::json(nullptr));
    if (host.window) gtk_widget_destroy(host.window);
  } else if (op == "open_dialog") {
    file_dialog(host, false, args, std::move(done));
  } else if (op == "save_dialog") {
    file_dialog(host, true, args, std::move(done));
  } else if (op == "message_dialog") {
    show_message_box(host, string_arg(args, "text"),
                     string_arg(args, "title", host.config->product_name),
                     message_type(string_arg(args, "kind", "info")),
                     [done = std::move(done)] { done(nlohmann::json(nullptr)); });
  } else if (op == "confirm_dialog") {
    confirm_dialog(host, args, std::move(done));
  } else if (op == "open_url") {
    open_url(string_arg(args, "url"), std::move(done));
  } else {
    done(core::CommandResult::error("command bridge/" + op + " not found"));
  }
}

}  // namespace quellin::shell
