// The three window commands that pages call: the hand-off into the service, the dashboard, and
// the projection window. They run on the UI thread, inside the command handler.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kehys/window.hpp"
#include "src/service/command_error.hpp"

namespace peltovarine::navigation {

std::expected<void, service::CommandError> open_handoff(const kehys::Window& window,
                                                        const std::string& handoff_url);
std::expected<void, service::CommandError> open_dashboard(
    const kehys::Window& window, const std::optional<std::string>& return_to);
std::expected<void, service::CommandError> open_projection_window(
    const kehys::AppHandle& app, const kehys::Window& window, const std::string& projection_url);

}  // namespace peltovarine::navigation
