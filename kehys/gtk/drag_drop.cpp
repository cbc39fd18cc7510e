// File drops handled by the framework. WebKit would navigate the window to a dropped file or
// link; here the drop never reaches it, and the window's pages get events instead:
// "kehys://drag-enter" {paths, position}, "kehys://drag-over" {position}, "kehys://drag-drop"
// {paths, position} and "kehys://drag-leave". Paths are local file paths (other URIs are left
// out); positions are physical pixels within the webview.
//
// WebKit fetches a drag's data itself when the drag enters (every supported target, once per
// entry), and the uri-list reply to that request is what "enter" reports. For the drop we ask
// for the uri-list once more and keep that reply, and the drop itself, from WebKit. GTK emits
// drag-leave just before drag-drop, so a leave is reported only once the main loop has turned
// without a drop.
#include "drag_drop.hpp"

#include "core_gtk.hpp"
#include "gtk_app.hpp"

namespace kehys::gtk {

namespace {

constexpr std::string_view kEnter = "kehys://drag-enter";
constexpr std::string_view kOver = "kehys://drag-over";
constexpr std::string_view kDrop = "kehys://drag-drop";
constexpr std::string_view kLeave = "kehys://drag-leave";

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
  return g_list_find(gdk_drag_context_list_targets(context), uri_list()) != nullptr;
}

struct DragState {
  GtkApp* app;
  std::string label;
  GdkDragContext* drag = nullptr;  // the drag over the webview now; compared, never used
  bool awaiting_enter = false;     // WebKit's uri-list request of this entry is unanswered
  bool entered = false;            // "enter" reported for this entry
  bool dropping = false;           // our own request for the dropped uri-list is unanswered
  guint pending_leave = 0;         // the idle source that reports a leave
  Json position;

  ~DragState() {
    if (pending_leave != 0) g_source_remove(pending_leave);
  }

  void emit(std::string_view event, const Json& payload) const {
    emit_window_event(core_environment(*app), label, event, payload);
  }

  // The drag has left or dropped: the next motion is a new entry, for WebKit too.
  void reset() {
    drag = nullptr;
    awaiting_enter = entered = dropping = false;
  }

  void leave() {
    if (pending_leave != 0) g_source_remove(pending_leave);
    pending_leave = 0;
    if (entered) emit(kLeave, nullptr);
    reset();
  }
};

Json physical(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

Json local_paths(GtkSelectionData* data) {
  Json paths = Json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint,
                   gpointer data) {
  auto& state = *static_cast<DragState*>(data);
  // Back in before the leave was reported: it did leave, and WebKit starts a new entry too.
  if (state.pending_leave != 0) state.leave();
  state.position = physical(widget, x, y);
  if (state.drag != context) {
    state.reset();
    state.drag = context;
    if (offers_uri_list(context)) {
      state.awaiting_enter = true;
    } else {
      state.entered = true;
      state.emit(kEnter, {{"paths", Json::array()}, {"position", state.position}});
    }
  } else if (state.entered) {
    state.emit(kOver, {{"position", state.position}});
  }
  return FALSE;  // WebKit answers the motion: the page's DOM sees its drag events
}

void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto& state = *static_cast<DragState*>(data);
  if (state.drag != context || state.pending_leave != 0) return;
  state.pending_leave = g_idle_add(
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<DragState*>(data);
        state.pending_leave = 0;
        state.leave();
        return G_SOURCE_REMOVE;
      },
      &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& state = *static_cast<DragState*>(data);
  if (state.pending_leave != 0) g_source_remove(state.pending_leave);
  state.pending_leave = 0;
  state.position = physical(widget, x, y);
  if (state.drag != context) {  // dropped without a motion first: no request of WebKit's either
    state.reset();
    state.drag = context;
  }
  if (offers_uri_list(context)) {
    state.dropping = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else {
    gtk_drag_finish(context, TRUE, FALSE, time);
    state.emit(kDrop, {{"paths", Json::array()}, {"position", state.position}});
    state.reset();
  }
  return TRUE;  // WebKit never sees the drop
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& state = *static_cast<DragState*>(data);
  if (state.drag != context || gtk_selection_data_get_target(selection) != uri_list()) return;
  if (state.awaiting_enter) {  // WebKit's request, answered before ours
    state.awaiting_enter = false;
    state.entered = true;
    state.emit(kEnter, {{"paths", local_paths(selection)}, {"position", state.position}});
  } else if (state.dropping) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state.dropping = false;
    gtk_drag_finish(context, TRUE, FALSE, time);
    state.emit(kDrop, {{"paths", local_paths(selection)}, {"position", state.position}});
    state.reset();
  }
}

}  // namespace

void attach_drag_drop(GtkApp& app, const std::string& label, WebKitWebView* webview) {
  auto* state = new DragState{&app, label};
  // Owned by the webview: gone with it, and with it any pending leave.
  g_object_set_data_full(G_OBJECT(webview), "kehys-drag-drop", state,
                         [](gpointer data) { delete static_cast<DragState*>(data); });
  g_signal_connect(webview, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(webview, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(webview, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(webview, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace kehys::gtk
