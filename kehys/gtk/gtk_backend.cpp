// Window operations; every one runs on the UI thread, whichever thread asked.
#include "gtk_backend.hpp"

#include <cmath>

#include "document_record.hpp"
#include "drag_drop.hpp"
#include "kehys/app/local_origin.hpp"
#include "navigation_hook.hpp"
#include "page_bridge.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

namespace {

// GTK 3 moves and resizes windows in logical pixels, so positions and sizes given in device pixels
// are divided by this whole number. The division truncates: at scale 2, x = 301 becomes 150.
int window_scale(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

}  // namespace

Error no_window(const std::string& label) {
  return Error("window `" + label + "` not found");
}

// Origin and size are both multiplied by the scale: at scale 2, a 1920x1080 geometry at x = 1920
// is reported as 3840x2160 at x = 3840.
Monitor describe_monitor(GdkMonitor* monitor) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  // GTK 3 speaks logical pixels with an integer scale; callers want device pixels.
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor m;
  // GDK may know no model; the name then keeps its default value.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {static_cast<std::uint32_t>(geometry.width * scale),
            static_cast<std::uint32_t>(geometry.height * scale)};
  m.scale_factor = scale;
  return m;
}

namespace {

// Null means there is no usable icon, and create() then sets none. The buffer must hold exactly
// four bytes per pixel, so 32x32 needs 4096. An icon of 0x0 with no bytes would pass that test,
// hence the separate check on the width.
GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0)
    return nullptr;
  // The pixels are constant data that outlive the pixbuf; no copy, no free.
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                  static_cast<int>(icon.width * 4), nullptr, nullptr);
}

// Without a GPU render node, WebKit's GL compositing runs on Mesa's software rasteriser: about
// 140 MiB more in the web process, and no faster than WebKit's own CPU painting. With one, WebKit
// keeps its default.
bool has_gpu_render_node() {
  // The directory is scanned on the first call and the answer kept for the whole process, so a
  // device that appears later changes nothing until a restart.
  static const bool found = [] {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool any = false;
    while (const char* name = g_dir_read_name(dir)) {
      // Only render nodes count: an entry such as "card0" leaves the answer false.
      if (g_str_has_prefix(name, "renderD")) any = true;
    }
    g_dir_close(dir);
    return any;
  }();
  return found;
}

}  // namespace

// An address that parses comes back in its normalised form. One that doesn't is taken as a path,
// with the leading slash added if absent, so "settings" and "/settings" give the same page.
std::string resolve_page_url(const std::string& url) {
  if (auto parsed = Url::parse(url)) return parsed->href();
  std::string path = url.starts_with('/') ? url : "/" + url;
  return std::string(kLocalOrigin) + path;
}

// The pointer goes straight into the map. Adding or removing other windows leaves it valid, but
// the window's own "destroy" handler erases the entry, so don't keep it across a return to the
// main loop.
WindowEntry* GtkBackend::find(const std::string& label) {
  auto it = app_.windows.find(label);
  return it == app_.windows.end() ? nullptr : &it->second;
}

// `config` is null when the window comes from build_window(); the window then accepts focus and
// has file drops handled. The order matters: the entry and the hooks must be in place before the
// page load at the end.
Result<void> GtkBackend::create(const WindowOptions& options, const WindowConfig* config) {
  if (find(options.label))
    return std::unexpected(Error("a window labelled `" + options.label + "` already exists"));

  // The context and the content manager can only be given to a web view at construction, so they
  // are passed here as properties and not set later.
  auto* manager = webkit_user_content_manager_new();
  auto* webview =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context,
                                   "user-content-manager", manager, nullptr));
  // The web view holds its own reference to the manager.
  g_object_unref(manager);
  auto* settings = webkit_web_view_get_settings(webview);
  webkit_settings_set_enable_developer_extras(settings, kDeveloperTools);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_default_size(window, static_cast<int>(std::lround(options.inner_size.width)),
                              static_cast<int>(std::lround(options.inner_size.height)));
  if (options.min_inner_size) {
    // The minimum is requested on the webview, not the window: GTK won't shrink a window below
    // what its child asks for, so the limit applies to the page area.
    gtk_widget_set_size_request(GTK_WIDGET(webview),
                                static_cast<int>(std::lround(options.min_inner_size->width)),
                                static_cast<int>(std::lround(options.min_inner_size->height)));
  }
  if (auto* pixbuf = icon_pixbuf(app_.context.default_window_icon)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (config && config->always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (config && config->skip_taskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);
  // With a configuration, either flag is enough; the window refuses focus only when both are
  // false.
  gtk_window_set_accept_focus(window, options.focused || !config ? TRUE : config->focus);
  // The container takes over the new webview's floating reference, so destroying the window
  // releases the webview too.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));

  auto view = std::make_shared<BridgeView>(options.label, options.label);
  // The entry and the three hooks below share this one view, which is how current_url() sees what
  // the document record commits.
  app_.windows[options.label] = {window, webview, view};
  attach_document_record(app_, view, webview);
  attach_bridge(app_, view, webview);
  // Must come before load_own_page(), which dereferences the navigation context stored on the
  // webview here.
  attach_navigation(app_, view, webview);

  struct Closing {
    GtkApp* app;
    std::string label;
  };
  // Runs however the window goes, by the user or by close(). The label is copied because `options`
  // belongs to the caller and the handler outlives this call; the closure's destroy notifier frees
  // the copy.
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* closing = static_cast<Closing*>(data);
        closing->app->windows.erase(closing->label);
        // Quitting depends on the map being empty, so a replacement window must be created before
        // the last one is destroyed.
        if (closing->app->windows.empty()) gtk_main_quit();
      }),
      new Closing{&app_, options.label},
      [](gpointer data, GClosure*) { delete static_cast<Closing*>(data); }, GConnectFlags{});

  if (!config || config->drag_drop) attach_drag_drop(app_, options.label, webview);

  // A device-pixel position wins over a logical one when both are given.
  if (options.position) {
    int scale = window_scale(window);
    gtk_window_move(window, options.position->x / scale, options.position->y / scale);
  } else if (options.logical_position) {
    gtk_window_move(window, static_cast<int>(std::lround(options.logical_position->x)),
                    static_cast<int>(std::lround(options.logical_position->y)));
  }
  if (options.outer_size) {
    int scale = window_scale(window);
    // Called before the window is first shown, this overrides the default size taken from
    // `inner_size`.
    gtk_window_resize(window, static_cast<int>(options.outer_size->width) / scale,
                      static_cast<int>(options.outer_size->height) / scale);
  }
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);

  load_own_page(webview, resolve_page_url(options.url));
  gtk_widget_show(GTK_WIDGET(webview));
  // The webview is shown in any case, so a hidden window still loads its page and show() has only
  // the toplevel to reveal.
  if (options.visible) gtk_widget_show(GTK_WIDGET(window));
  return {};
}

bool GtkBackend::has_window(const std::string& label) {
  return run_on_ui([&] { return find(label) != nullptr; });
}

Result<void> GtkBackend::build_window(const WindowOptions& options) {
  return run_on_ui([&] { return create(options, nullptr); });
}

Result<void> GtkBackend::navigate(const std::string& label, const std::string& url) {
  return with_window(app_, label, [&](WindowEntry&) -> Result<void> {
    // Queued, like a user's navigation: a navigation handler may ask for one while it is
    // cancelling another, and the cancel must not swallow it.
    post_later([this, label, url] {
      // The window is looked up again because it may have closed before this runs; the request is
      // then dropped, though the caller has already been told of success. The address is passed on
      // as given, without resolve_page_url().
      if (auto* entry = find(label)) load_own_page(entry->webview, url);
    });
    return {};
  });
}

Result<std::string> GtkBackend::current_url(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<std::string> {
    // The document the window shows; the view's own address runs ahead of it to wherever the
    // next document may come from (a redirect's target, a load not yet answered).
    const auto& committed = entry.view->committed();
    // Before the first commit there is no document, so the blank address stands in.
    return committed ? committed->href() : std::string("about:blank");
  });
}

Result<void> GtkBackend::set_title(const std::string& label, const std::string& title) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    gtk_window_set_title(entry.window, title.c_str());
    return {};
  });
}

Result<void> GtkBackend::show(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    gtk_widget_show(GTK_WIDGET(entry.window));
    return {};
  });
}

Result<void> GtkBackend::set_focus(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    // Presenting also shows a hidden window and restores a minimised one, beyond giving it focus.
    gtk_window_present(entry.window);
    return {};
  });
}

Result<void> GtkBackend::set_position(const std::string& label, PhysicalPosition p) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    int scale = window_scale(entry.window);
    gtk_window_move(entry.window, p.x / scale, p.y / scale);
    return {};
  });
}

Result<void> GtkBackend::set_size(const std::string& label, PhysicalSize size) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    int scale = window_scale(entry.window);
    gtk_window_resize(entry.window, static_cast<int>(size.width) / scale,
                      static_cast<int>(size.height) / scale);
    return {};
  });
}

Result<std::optional<Monitor>> GtkBackend::current_monitor(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<std::optional<Monitor>> {
    auto* display = gtk_widget_get_display(GTK_WIDGET(entry.window));
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry.window));
    // A window not yet realised has no GDK window, so the primary monitor is used. A display may
    // name no primary, in which case the first monitor serves.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    // Having no monitor is a success with an empty value, not an error.
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(describe_monitor(monitor));
  });
}

Result<std::vector<Monitor>> GtkBackend::available_monitors() {
  return run_on_ui([&]() -> Result<std::vector<Monitor>> {
    std::vector<Monitor> monitors;
    auto* display = gdk_display_get_default();
    if (!display) return std::unexpected(Error("no display"));
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    return monitors;
  });
}

Result<void> GtkBackend::close(const std::string& label) {
  return with_window(app_, label, [&](WindowEntry& entry) -> Result<void> {
    // Destroying emits "destroy" at once, and that handler erases this window's map entry. `entry`
    // dangles from here on, so nothing after this line may use it.
    gtk_widget_destroy(GTK_WIDGET(entry.window));
    return {};
  });
}

}  // namespace kehys::gtk
