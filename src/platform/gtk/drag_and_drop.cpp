/*
 * Turns GTK's drag signals on the web view into events for the page. Motion announces the drag and
 * its position, on_data stores the paths when the dragged data arrives, and on_drop sends whatever
 * is stored. All handlers share one DropState tied to the view. Leaving is reported only after a
 * short delay, which a further motion or a drop calls off.
 */
#include "platform/gtk/drag_and_drop.hpp"

#include <string>
#include <vector>

#include "core/path_text.hpp"

namespace quenbly::platform {
namespace {

struct DropState {
  app::EventSink* page = nullptr;
  bool inside = false;
  std::vector<std::string> paths;
  guint pending_leave = 0;  // GTK sends leave before drop: a leave is only final if no drop follows
};

OrderedJson notice(const char* type) {
  OrderedJson payload;
  payload["type"] = type;
  return payload;
}

OrderedJson position(GtkWidget* widget, gint x, gint y) {
  // GTK counts in logical pixels and the page is sent physical ones: at scale 2 the point 120, 45
  // becomes 240, 90.
  const int scale = gtk_widget_get_scale_factor(widget);
  OrderedJson point;
  point["x"] = x * scale;
  point["y"] = y * scale;
  return point;
}

// Zero means no timer is waiting. The timer resets the field itself when it fires, so a source
// that has already ended is not removed again.
void cancel_pending_leave(DropState* state) {
  if (state->pending_leave) g_source_remove(state->pending_leave);
  state->pending_leave = 0;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, DropState* state) {
  cancel_pending_leave(state);
  // Motion repeats during a drag, so the flag limits "enter" to the first one until a leave or
  // drop resets it.
  if (!state->inside) {
    state->inside = true;
    state->page->deliver(kDragDropEvent, notice("enter"));
  }
  OrderedJson over = notice("over");
  over["position"] = position(widget, x, y);
  state->page->deliver(kDragDropEvent, over);
  return FALSE;  // let the web view handle the drag too
}

void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, DropState* state) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  // Data can arrive more than once in a drag; each delivery replaces the list, so paths do not
  // pile up.
  state->paths.clear();
  for (gchar** uri = uris; *uri; ++uri) {
    // A URI without a local file, such as a web address, gives null and is left out.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      state->paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
}

void on_leave(GtkWidget*, GdkDragContext*, guint, DropState* state) {
  cancel_pending_leave(state);
  // Clearing the paths at once would leave the drop that follows with an empty list.
  state->pending_leave = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* left = static_cast<DropState*>(data);
        left->pending_leave = 0;
        left->inside = false;
        left->paths.clear();
        left->page->deliver(kDragDropEvent, notice("leave"));
        return G_SOURCE_REMOVE;
      },
      state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint, DropState* state) {
  cancel_pending_leave(state);
  // The source widget is set only when the drag began in this application, so such a drop is still
  // reported but carries no paths.
  OrderedJson payload = notice("drop");
  // A result dragged out of the list and let go over the window again is not a new image.
  const bool from_our_list = gtk_drag_get_source_widget(drag) != nullptr;
  payload["paths"] = paths_to_json_text(from_our_list ? std::vector<std::string>{} : state->paths);
  payload["position"] = position(widget, x, y);
  state->inside = false;
  state->paths.clear();
  state->page->deliver(kDragDropEvent, payload);
  return FALSE;
}

}  // namespace

void connect_file_drops(WebKitWebView* view, app::EventSink& page) {
  auto* state = new DropState();
  state->page = &page;
  // Hands the state to the view, which deletes it when the view itself is finalized. The page is
  // only referenced and must outlive the signals.
  g_object_set_data_full(G_OBJECT(view), "quenbly-drop-state", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
}

}  // namespace quenbly::platform
