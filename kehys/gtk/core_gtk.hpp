// The core plug-ins on WebKitGTK: window, monitor and cursor queries, the two toggles, event
// delivery into pages, and the page API script with each window's label in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kehys/core/core_commands.hpp"

namespace kehys::gtk {

struct GtkApp;

class GtkCorePlatform final : public CorePlatform {
 public:
  explicit GtkCorePlatform(GtkApp& app) : app_(app) {}

  std::vector<std::string> window_labels() override;
  Result<WindowSnapshot> window_state(const std::string& label) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;
  Result<void> toggle_maximize(const std::string& label) override;
  Result<void> toggle_devtools(const std::string& label) override;
  void deliver_event(const std::string& label, std::string record) override;

 private:
  GtkApp& app_;
};

// The core plug-ins' state: the platform they ask and what they keep for the application.
struct CoreState {
  GtkCorePlatform platform;
  CoreEnvironment environment;
  explicit CoreState(GtkApp& app);
};

// The core environment the application holds.
[[nodiscard]] CoreEnvironment& core_environment(GtkApp& app);

// Answers a "plugin:" call; false when no core command has that key.
[[nodiscard]] bool handle_core_call(GtkApp& app, CommandCall& call);

// The page API script for the webview of the window with this label.
[[nodiscard]] std::string page_script_for(const GtkApp& app, const std::string& label);

}  // namespace kehys::gtk
