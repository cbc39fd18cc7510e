// Top-level navigations for the plug-ins' navigation handlers. load-changed is emitted for the
// main frame only, so a page's iframes never reach the handlers; it fires when a load starts,
// at each server redirect and at commit, before anything of the new page runs.
#include "gtk_app.hpp"

namespace kehys::gtk {

namespace {

struct NavigationContext {
  GtkApp* app;
  std::string label;
};

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  // A link's target is only known at commit: at load start the view still reports the page
  // that the link was on.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED &&
      event != WEBKIT_LOAD_COMMITTED)
    return;
  auto* context = static_cast<NavigationContext*>(data);
  const char* uri = webkit_web_view_get_uri(webview);
  if (!uri) return;
  auto url = Url::parse(uri);
  if (!url) return;
  Window window(context->app->backend, context->label);
  for (const auto& plugin : context->app->plugins) {
    if (plugin.on_navigation && !plugin.on_navigation(window, *url)) {
      webkit_web_view_stop_loading(webview);
      return;
    }
  }
}

}  // namespace

void attach_navigation(GtkApp& app, const std::string& label, WebKitWebView* webview) {
  g_signal_connect_data(webview, "load-changed", G_CALLBACK(on_load_changed),
                        new NavigationContext{&app, label},
                        [](gpointer data, GClosure*) {
                          delete static_cast<NavigationContext*>(data);
                        },
                        GConnectFlags{});
}

}  // namespace kehys::gtk
