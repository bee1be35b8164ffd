/*
 * Turns GTK's drag signals on the web view into the page's "enter", "over", "leave" and "drop"
 * events. Motion and drop both ask for the URI list, and the answer comes back through
 * on_drag_data_received, which tells the two apart only by the request flags in `host.drop`. A
 * leave is held back until the main loop is idle, so that a motion or a drop can still cancel it.
 */
#include "shell/drop.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "core/navigation.h"
#include "core/utf8.h"
#include "shell/events.h"
#include "shell/live_files.h"

namespace quellin::shell {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

nlohmann::json position(const DropState& drop) { return {{"x", drop.x}, {"y", drop.y}}; }

// The position is read from `host.drop` at the time of the call, so callers store x and y first. A
// null `paths` leaves the key out, while an empty list is sent as an empty array.
void emit_drop(Host& host, const char* type, const std::vector<std::string>* paths) {
  nlohmann::json payload = {{"type", type}};
  if (paths) payload["paths"] = *paths;
  if (std::string(type) != "leave") payload["position"] = position(host.drop);
  emit_event(host, core::kFileDropEvent, payload);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // GTK runs a widget class's own drag handler last, so stopping the emission here keeps the web
  // view's built-in handling from running as well.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE &&
      !g_list_find(gdk_drag_context_list_targets(context), uri_list_atom())) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  host.drop.x = x;
  host.drop.y = y;
  // The pointer is still over the view, so the waiting leave is dropped and the page sees no leave
  // and enter pair.
  if (host.drop.pending_leave) {
    g_source_remove(host.drop.pending_leave);
    host.drop.pending_leave = 0;
  }
  if (!host.drop.inside) {
    // "enter" carries the paths, so fetch the data once as the drag arrives.
    host.drop.inside = true;
    // Set before the request, since the reply is recognised by this flag. While it is set, further
    // motions emit nothing, so "over" cannot overtake "enter".
    host.drop.requesting_enter = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (!host.drop.requesting_enter) {
    emit_drop(host, "over", nullptr);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_pending_leave(gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // The source ends with this call, so its id is cleared to keep later handlers from removing it
  // again. Clearing `requesting_enter` below silences a reply that arrives after the leave.
  host.drop.pending_leave = 0;
  host.drop.inside = false;
  host.drop.requesting_enter = false;
  emit_drop(host, "leave", nullptr);
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends drag-leave right before drag-drop too; only a leave that no drop
  // follows is a real one.
  if (!host.drop.pending_leave) host.drop.pending_leave = g_idle_add(emit_pending_leave, &host);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto& host = *static_cast<Host*>(data);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  if (host.drop.pending_leave) {
    g_source_remove(host.drop.pending_leave);
    host.drop.pending_leave = 0;
  }
  host.drop.x = x;
  host.drop.y = y;
  host.drop.requesting_drop = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(selection));
  for (char** uri = uris.get(); uri && *uri; ++uri) {
    // A URI that names no local file, such as an http one, gives null and is skipped.
    GUniquePtr<char> path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (!path) continue;
    paths.push_back(core::utf8_lossy(path.get()));
  }
  // Tested before the enter flag: if both requests are open, the first reply counts as the drop,
  // and the reset below makes a second one do nothing.
  if (host.drop.requesting_drop) {
    // Dropped files are chosen by the user.
    choose_files(host, paths);
    // The event carries the drop's position, so the state is cleared only
    // after it has been sent.
    emit_drop(host, "drop", &paths);
    host.drop = DropState{};
    // The drag counts as failed when no local path came out of it. FALSE tells the source not to
    // delete its data.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    return;
  }
  if (host.drop.requesting_enter) {
    host.drop.requesting_enter = false;
    emit_drop(host, "enter", &paths);
  }
}

}  // namespace

// `host.view` must exist by now, and `host` must outlive the connections, which hold its bare
// address.
void connect_drop_handling(Host& host) {
  GtkWidget* view = GTK_WIDGET(host.view);
  gtk_drag_dest_add_uri_targets(view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &host);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &host);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &host);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &host);
}

}  // namespace quellin::shell
