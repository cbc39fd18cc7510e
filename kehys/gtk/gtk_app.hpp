// The WebKitGTK backend's shared state: one per process, owned by Builder::run.
//
// Implements: windows and webviews by label (title, logical sizes, minimum size, position,
// decorations, icon), a persistent website-data profile, the kehys:// asset scheme, the page
// API script in top-level frames, the script-message bridge with the access check, top-level
// navigation hooks, monitors, and exit when the last window closes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kehys/app.hpp"
#include "kehys/context.hpp"
#include "kehys/detail/bridge.hpp"
#include "kehys/local_origin.hpp"
#include "kehys/window.hpp"
#include "ui_thread.hpp"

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

// The bridge's script for its own script world.
[[nodiscard]] std::string_view bridge_world_script();

#ifdef KEHYS_DEVTOOLS
inline constexpr bool kDeveloperTools = true;
#else
inline constexpr bool kDeveloperTools = false;
#endif

void register_asset_scheme(GtkApp& app);
void attach_bridge(GtkApp& app, const std::shared_ptr<BridgeView>& view, WebKitWebView* webview);
void attach_navigation(GtkApp& app, const std::shared_ptr<BridgeView>& view,
                       WebKitWebView* webview);
// Loads a page the application asks for itself: the navigation handlers hear that it is.
void load_own_page(WebKitWebView* webview, const std::string& url);

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  explicit GtkBackend(GtkApp& app) : app_(app) {}

  bool has_window(const std::string& label) override;
  Result<void> build_window(const WindowOptions& options) override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  Result<std::string> current_url(const std::string& label) override;
  Result<void> set_title(const std::string& label, const std::string& title) override;
  Result<void> show(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<void> set_position(const std::string& label, PhysicalPosition p) override;
  Result<void> set_size(const std::string& label, PhysicalSize size) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<void> close(const std::string& label) override;

  // UI thread: creates a window from the configuration or from a command.
  Result<void> create(const WindowOptions& options, const WindowConfig* config);

 private:
  WindowEntry* find(const std::string& label);
  GtkApp& app_;
};

// The error for a label that names no window.
Error no_window(const std::string& label);

// Runs fn with the window of that label on the UI thread, or fails with no_window.
template <class F>
auto with_window(GtkApp& app, const std::string& label, F&& fn)
    -> std::invoke_result_t<F&, WindowEntry&> {
  return run_on_ui([&]() -> std::invoke_result_t<F&, WindowEntry&> {
    auto found = app.windows.find(label);
    if (found == app.windows.end()) return std::unexpected(no_window(label));
    return fn(found->second);
  });
}
// A GDK monitor in device pixels (GTK 3 reports logical pixels and an integer scale).
Monitor describe_monitor(GdkMonitor* monitor);

// Resolves a window's page address: absolute addresses stay, others are local paths.
std::string resolve_page_url(const std::string& url);

}  // namespace kehys::gtk
