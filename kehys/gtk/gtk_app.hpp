// The WebKitGTK backend's shared state: one per process, owned by Builder::run.
//
// The backend implements: windows and webviews by label (title, logical sizes, minimum size,
// position, decorations, icon; gtk_backend.hpp), a persistent website-data profile (run.cpp),
// the kehys:// asset scheme (asset_scheme.hpp), the page API script in top-level frames and the
// script-message bridge with the access check (page_bridge.hpp), top-level navigation hooks
// (navigation_hook.hpp), file drops (drag_drop.hpp), the core plug-ins and monitors
// (core_gtk.hpp), and exit when the last window closes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kehys/app/app.hpp"
#include "kehys/app/context.hpp"
#include "kehys/bridge/bridge.hpp"

namespace kehys::gtk {

struct WindowEntry {
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  // The document the webview shows: who may call, where its navigations come from, and the
  // window's address.
  std::shared_ptr<BridgeView> view;
};

class GtkBackend;
struct CoreState;

struct GtkApp {
  Context context;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  BridgeRoutes bridge_routes;
  std::string page_script;  // the page API scripts, for every top-level document
  WebKitWebContext* web_context = nullptr;
  std::shared_ptr<GtkBackend> backend;
  std::unique_ptr<CoreState> core;             // the core plug-ins' state, shared by every window
  std::map<std::string, WindowEntry> windows;  // UI thread only
};

#ifdef KEHYS_DEVTOOLS
inline constexpr bool kDeveloperTools = true;
#else
inline constexpr bool kDeveloperTools = false;
#endif

}  // namespace kehys::gtk
