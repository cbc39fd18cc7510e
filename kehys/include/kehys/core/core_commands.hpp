// The framework's core plug-ins: the commands pages call under "plugin:<plug-in>|<command>"
// beside the application's own, and the platform queries they need beyond the window backend.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/app/command.hpp"
#include "kehys/app/context.hpp"
#include "kehys/app/window.hpp"
#include "kehys/core/core_catalogue.hpp"
#include "kehys/core/core_events.hpp"
#include "kehys/core/core_images.hpp"
#include "kehys/core/core_paths.hpp"
#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"

namespace kehys {

inline constexpr std::string_view kFrameworkVersion = "0.1.0";

// One window and its webview as the platform reports them, in physical pixels.
struct WindowSnapshot {
  std::string title;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  PhysicalPosition webview_position;  // relative to the window's client area
  PhysicalSize webview_size;
  double scale_factor = 1.0;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  bool dark_theme = false;
};

// What the core commands ask of the platform; every operation may be called from any thread.
class CorePlatform {
 public:
  virtual ~CorePlatform() = default;
  [[nodiscard]] virtual std::vector<std::string> window_labels() = 0;
  [[nodiscard]] virtual Result<WindowSnapshot> window_state(const std::string& label) = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> cursor_position() = 0;
  [[nodiscard]] virtual Result<void> toggle_maximize(const std::string& label) = 0;
  [[nodiscard]] virtual Result<void> toggle_devtools(const std::string& label) = 0;
  // Hands an event record (JSON text: the event, the page, the handlers, the source and the
  // payload) to the page shown in that window; its page API gives it to each handler.
  virtual void deliver_event(const std::string& label, std::string record) = 0;
};

// The process's environment variables.
[[nodiscard]] VariableLookup process_environment();

// Everything the core commands share for the life of the application.
struct CoreEnvironment {
  const AppConfig& config;
  const PackageInfo& package;
  CorePlatform& platform;
  VariableLookup environment = process_environment();
  EventHub events{};
  // Shared with the image work that runs on the blocking pool.
  std::shared_ptr<ImageTable> images = std::make_shared<ImageTable>();
};

// Raises one of the framework's own events (a file drop, say) for the listeners in one window.
void emit_window_event(CoreEnvironment& environment, const std::string& window,
                       std::string_view event, const Json& payload);

// Answers a "plugin:" call from the core plug-ins' tables and gives true, or gives false without
// replying when no row with a handler has that key (the caller then replies "not found").
[[nodiscard]] bool handle_core_command(CommandCall& call, CoreEnvironment& environment);

}  // namespace kehys
