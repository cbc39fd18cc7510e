// The page-to-native bridge on WebKitGTK: the bridge's own script world and its message channel
// in every window's webview, and the page API script in its top-level frames.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "kehys/bridge/bridge.hpp"

namespace kehys::gtk {

struct GtkApp;

void attach_bridge(GtkApp& app, const std::shared_ptr<BridgeView>& view, WebKitWebView* webview);
// The bridge's script for its own script world, as written (with the native side's blanks).
[[nodiscard]] std::string_view bridge_world_script();

}  // namespace kehys::gtk
