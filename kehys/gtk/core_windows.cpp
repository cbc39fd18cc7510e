// The core plug-ins' platform queries on GTK 3, which speaks logical pixels with an integer
// scale; answers are converted to physical pixels. Every query runs on the UI thread.
#include <algorithm>

#include "core_gtk.hpp"
#include "gtk_backend.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

namespace {

// Logical 800 by 600 at scale 2 gives 1600 by 1200. Negative lengths become 0 first, since a cast
// of -1 to unsigned would give 4294967295.
PhysicalSize physical_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
          static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// Either the application's dark preference or a theme name such as "Adwaita-dark" counts as dark.
// Without default settings, as when there is no display, the answer is false.
bool dark_theme() {
  auto* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands over a copy of the theme name, which has to be freed after theme has taken
  // its text.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  return prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
}

// Reads everything in one go, so the fields describe the same moment. All positions and sizes are
// multiplied by the window's own scale.
WindowSnapshot snapshot(GtkWindow* window, WebKitWebView* webview) {
  auto* widget = GTK_WIDGET(window);
  int scale = gtk_widget_get_scale_factor(widget);
  WindowSnapshot s;
  const char* title = gtk_window_get_title(window);
  s.title = title ? title : "";
  s.scale_factor = scale;

  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  s.inner_size = physical_size(width, height, scale);
  // Stands until the frame is measured below; a window without a GDK window keeps it.
  s.outer_size = s.inner_size;
  GdkWindowState state{};
  // The GDK window exists only once the widget is realized. Before that, state stays empty, so
  // fullscreen, minimized and always_on_top read false, and one position serves as both inner and
  // outer.
  if (auto* gdk_window = gtk_widget_get_window(widget)) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    s.inner_position = {x * scale, y * scale};
    // The frame extents include the window manager's title bar and borders, whereas the origin
    // above is that of the content.
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    s.outer_position = {frame.x * scale, frame.y * scale};
    s.outer_size = physical_size(frame.width, frame.height, scale);
    state = gdk_window_get_state(gdk_window);
  } else {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    s.inner_position = s.outer_position = {x * scale, y * scale};
  }

  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(webview), &allocation);
  s.webview_position = {allocation.x * scale, allocation.y * scale};
  s.webview_size = physical_size(allocation.width, allocation.height, scale);

  s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  s.maximized = gtk_window_is_maximized(window);
  s.focused = gtk_window_is_active(window);
  s.decorated = gtk_window_get_decorated(window);
  s.resizable = gtk_window_get_resizable(window);
  // GTK 3 has no separate switch: window managers offer maximising to resizable windows only.
  s.maximizable = s.resizable;
  s.minimizable = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
  s.closable = gtk_window_get_deletable(window);
  // This is the widget's own show flag: a minimized or covered window still counts as visible.
  s.visible = gtk_widget_get_visible(widget);
  s.enabled = gtk_widget_get_sensitive(widget);
  s.dark_theme = dark_theme();
  return s;
}

}  // namespace

// The labels are copied on the UI thread, so the caller never touches the window map itself.
std::vector<std::string> GtkCorePlatform::window_labels() {
  return run_on_ui([&] {
    std::vector<std::string> labels;
    labels.reserve(app_.windows.size());
    for (const auto& [label, entry] : app_.windows) labels.push_back(label);
    return labels;
  });
}

Result<WindowSnapshot> GtkCorePlatform::window_state(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<WindowSnapshot> {
    return snapshot(entry.window, entry.webview);
  });
}

// No display is an error, but a display without monitors is a success holding an empty optional.
Result<std::optional<Monitor>> GtkCorePlatform::primary_monitor() {
  return run_on_ui([&]() -> Result<std::optional<Monitor>> {
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(Error("no display"));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A desktop may name no primary monitor; the first one then stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(describe_monitor(monitor));
  });
}

Result<PhysicalPosition> GtkCorePlatform::cursor_position() {
  return run_on_ui([&]() -> Result<PhysicalPosition> {
    auto* display = gdk_display_get_default();
    // Each step passes a null on, so the single check below covers a missing display, seat or
    // pointer.
    auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(Error("no pointer device"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK reports the pointer in logical pixels, so the scale is that of the monitor under it:
    // (500, 300) at scale 2 becomes (1000, 600). With no monitor the scale is 1.
    auto* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{x * scale, y * scale};
  });
}

// A maximized window can be restored even if it is not resizable, but only a resizable one is
// maximized; otherwise nothing changes and the call still succeeds. Both are requests to the
// window manager, so a state read straight afterwards may still show the old value.
Result<void> GtkCorePlatform::toggle_maximize(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    GtkWindow* window = entry.window;
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else if (gtk_window_get_resizable(window)) {
      gtk_window_maximize(window);
    }
    return {};
  });
}

Result<void> GtkCorePlatform::toggle_devtools(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    if (!kDeveloperTools)
      return std::unexpected(Error("developer tools are not available in this build"));
    auto* inspector = webkit_web_view_get_inspector(entry.webview);
    // The inspector has a web view only while it is loaded, so a null here means it is closed.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  });
}

// Builds one script around the record, which must be a complete JSON value because it is inserted
// unquoted: {"a":1} ends up as the argument in __deliver({"a":1});. The && guards make the script
// do nothing in a page without the page API.
void GtkCorePlatform::deliver_event(const std::string& label, std::string record) {
  // JSON text is a valid script expression (U+2028 and U+2029 included); the page API hands the
  // record to its handlers.
  static constexpr std::string_view kBefore =
      "window.__KEHYS__&&window.__KEHYS__.__deliver&&window.__KEHYS__.__deliver(";
  std::string script;
  script.reserve(kBefore.size() + record.size() + 2);
  script += kBefore;
  script += record;
  // Assigning a new string gives up the buffer, which clear() would keep, so a large record is not
  // held twice while the script is posted.
  record = std::string();
  script += ");";
  // Label and script are captured by value because the task may run after this call has returned.
  // The window is looked up only then, so no webview pointer is kept; this object must still
  // exist.
  post_to_ui([this, label, script = std::move(script)] {
    auto found = app_.windows.find(label);
    if (found == app_.windows.end()) return;  // closed meanwhile: the event has nobody to reach
    // The null world name selects the page's main script world, where the page API lives. With no
    // callback, the script's result and errors are dropped.
    webkit_web_view_evaluate_javascript(found->second.webview, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace kehys::gtk
