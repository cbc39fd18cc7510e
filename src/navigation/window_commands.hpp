// The three window commands that pages call: the hand-off into the service, the dashboard, and
// the projection window. They run on the UI thread, inside the command handler.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kehys/app/window.hpp"
#include "src/common/command_body.hpp"
#include "src/common/command_error.hpp"

namespace peltovarine {

namespace navigation {

std::expected<void, CommandError> open_handoff(const kehys::Window& window,
                                               const std::string& handoff_url);
std::expected<void, CommandError> open_dashboard(const kehys::Window& window,
                                                 const std::optional<std::string>& return_to);
std::expected<void, CommandError> open_projection_window(const kehys::AppHandle& app,
                                                         const kehys::Window& window,
                                                         const std::string& projection_url_text);

}  // namespace navigation

// The bodies read "handoffUrl", "returnTo" and "projectionUrl", then run the commands above.
template <>
struct CommandBody<ShellCommand::OpenHandoff> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};
template <>
struct CommandBody<ShellCommand::OpenDashboard> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};
template <>
struct CommandBody<ShellCommand::OpenProjectionWindow> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};

}  // namespace peltovarine
