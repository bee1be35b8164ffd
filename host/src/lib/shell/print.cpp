#include "shell/print.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <utility>

#include "base/gobject_ptr.h"
#include "core/page_size.h"

namespace quellin::shell {

namespace {

struct PaperSizeDeleter {
  void operator()(GtkPaperSize* paper) const { gtk_paper_size_free(paper); }
};
using PaperSizePtr = std::unique_ptr<GtkPaperSize, PaperSizeDeleter>;

// A named paper of the page's dimensions (within half a point), so that a
// printer is asked for "A5" rather than a custom size; otherwise a custom one.
PaperSizePtr paper_size_for(const core::PageSize& size) {
  PaperSizePtr found;
  GList* sizes = gtk_paper_size_get_paper_sizes(FALSE);
  for (GList* item = sizes; item; item = item->next) {
    PaperSizePtr paper(static_cast<GtkPaperSize*>(item->data));
    if (!found &&
        std::fabs(gtk_paper_size_get_width(paper.get(), GTK_UNIT_POINTS) - size.width) < 0.5 &&
        std::fabs(gtk_paper_size_get_height(paper.get(), GTK_UNIT_POINTS) - size.height) < 0.5) {
      found = std::move(paper);
    }
  }
  g_list_free(sizes);
  if (found) return found;
  return PaperSizePtr(gtk_paper_size_new_custom("quellin-document", "Document size", size.width,
                                                size.height, GTK_UNIT_POINTS));
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto& host = *static_cast<Host*>(data);
  // The announcement is for this print only: a later print that was not
  // announced (window.print() outside the viewer's own printing) keeps the
  // dialog's paper.
  const auto size = std::exchange(host.print_page_size, std::nullopt);
  if (size) {
    auto page_setup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_new());
    const PaperSizePtr paper = paper_size_for(*size);
    gtk_page_setup_set_paper_size(page_setup.get(), paper.get());
    // A wide page goes on a sheet of its own shape, upright: WebKit leaves
    // every page blank when it prints a landscape page setup to a PDF file
    // (WebKitGTK 2.50).
    gtk_page_setup_set_orientation(page_setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    // The viewer draws each page edge to edge; paper margins would shrink it.
    gtk_page_setup_set_top_margin(page_setup.get(), 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(page_setup.get(), 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(page_setup.get(), 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(page_setup.get(), 0, GTK_UNIT_POINTS);
    webkit_print_operation_set_page_setup(operation, page_setup.get());
  }
  // WebKit runs its print dialog as usual.
  return FALSE;
}

}  // namespace

void connect_printing(Host& host, WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), &host);
}

}  // namespace quellin::shell
