// File drops on a webview: reported to its pages as events and kept away from WebKit, which
// would otherwise navigate the window to what was dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kehys::gtk {

struct GtkApp;

void attach_drag_drop(GtkApp& app, const std::string& label, WebKitWebView* webview);

}  // namespace kehys::gtk
