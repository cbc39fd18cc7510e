// Events reach only the document that listened for them: a window's listeners go when the next
// document commits (load-changed is emitted for the main frame only, and not for navigations
// within a document), so an event carrying local paths never reaches a page that did not ask.
#include "core_gtk.hpp"

namespace kehys::gtk {

namespace {

struct PageEvents {
  GtkApp* app;
  std::string label;
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* context = static_cast<PageEvents*>(data);
  core_environment(*context->app).events.forget(context->label);
}

}  // namespace

void attach_page_events(GtkApp& app, const std::string& label, WebKitWebView* webview) {
  g_signal_connect_data(
      webview, "load-changed", G_CALLBACK(on_load_changed), new PageEvents{&app, label},
      [](gpointer data, GClosure*) { delete static_cast<PageEvents*>(data); }, GConnectFlags{});
}

}  // namespace kehys::gtk
