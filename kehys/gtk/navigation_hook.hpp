// Top-level navigations of a webview for the plug-ins' navigation handlers.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "kehys/bridge/bridge.hpp"

namespace kehys::gtk {

struct GtkApp;

void attach_navigation(GtkApp& app, const std::shared_ptr<BridgeView>& view,
                       WebKitWebView* webview);
// Loads a page the application asks for itself: the navigation handlers hear that it is.
void load_own_page(WebKitWebView* webview, const std::string& url);

}  // namespace kehys::gtk
