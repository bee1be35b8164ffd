#include "shell/dialogs.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "base/gobject_ptr.h"
#include "core/utf8.h"

namespace quellin::shell {

namespace {

GtkMessageType message_type(core::MessageKind kind) {
  switch (kind) {
    case core::MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case core::MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case core::MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// A modal message dialog over the main window, titled, without buttons yet.
GtkWidget* new_message_dialog(Host& host, const std::string& text, const std::string& title,
                              core::MessageKind kind) {
  GtkWidget* dialog = gtk_message_dialog_new(
      host.window ? GTK_WINDOW(host.window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(kind), GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}

using DialogAnswer = std::function<void(gint response)>;

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response);
}

// Shows the dialog with the button of `default_response` as its default: it
// has the focus and answers Return. Escape closes the dialog, which answers
// as cancel does. `answer` gets the response once, after the dialog is gone.
void run_message_dialog(GtkWidget* dialog, gint default_response, DialogAnswer answer) {
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_dialog_response),
                   new DialogAnswer(std::move(answer)));
  gtk_widget_show(dialog);
}

using ChooserAnswer = std::function<void(std::optional<std::vector<std::string>>)>;

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserAnswer> done(static_cast<ChooserAnswer*>(data));
  // The reference taken at creation is released once the answer is in.
  auto owned = GObjectPtr<GtkNativeDialog>::adopt(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    (*done)(std::nullopt);
    return;
  }
  GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
  std::vector<std::string> paths;
  for (GSList* l = files; l; l = l->next) {
    GUniquePtr<char> path(g_file_get_path(G_FILE(l->data)));
    // Paths travel as JSON text: bytes that are not UTF-8 become U+FFFD.
    if (path) paths.push_back(core::utf8_lossy(path.get()));
  }
  g_slist_free_full(files, g_object_unref);
  (*done)(std::move(paths));
}

}  // namespace

void show_message_box(Host& host, const core::MessageRequest& request, std::function<void()> done) {
  GtkWidget* dialog = new_message_dialog(host, request.text, request.title, request.kind);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  run_message_dialog(dialog, GTK_RESPONSE_OK, [done = std::move(done)](gint) {
    if (done) done();
  });
}

void show_confirm_dialog(Host& host, const core::ConfirmRequest& request,
                         std::function<void(bool ok)> done) {
  GtkWidget* dialog = new_message_dialog(host, request.text, request.title, request.kind);
  gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* ok =
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
  // The page asks only before a step that drops or replaces work ("Discard",
  // "Replace", "Save pages"), so Return and Escape both keep it: the user
  // must choose that step's button, which is marked as destructive.
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), "destructive-action");
  run_message_dialog(dialog, GTK_RESPONSE_CANCEL, [done = std::move(done)](gint response) {
    done(response == GTK_RESPONSE_OK);
  });
}

void show_file_dialog(Host& host, const core::FileDialogRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) {
  using Mode = core::FileDialogRequest::Mode;
  const GtkFileChooserAction action = request.mode == Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.mode == Mode::OpenFolder
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), host.window ? GTK_WINDOW(host.window) : nullptr, action, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, request.mode != Mode::Save && request.multiple);
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(f, pattern.c_str());
    gtk_file_chooser_add_filter(fc, f);  // takes the floating reference
  }
  if (request.mode == Mode::Save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!request.folder.empty()) gtk_file_chooser_set_current_folder(fc, request.folder.c_str());
  if (request.mode == Mode::Save && !request.name.empty()) {
    gtk_file_chooser_set_current_name(fc, request.name.c_str());
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response),
                   new ChooserAnswer(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quellin::shell
