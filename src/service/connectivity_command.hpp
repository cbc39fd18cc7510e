// desktop_check_connectivity: one connectivity probe, answered to the page as {"online":…}.
#pragma once

#include "src/common/command_body.hpp"

namespace peltovarine {

// Probes and replies; there is no failure of its own.
template <>
struct CommandBody<ShellCommand::DesktopCheckConnectivity> {
  static void run(kehys::CommandCall& call, const ServiceSettings& settings);
};

}  // namespace peltovarine
