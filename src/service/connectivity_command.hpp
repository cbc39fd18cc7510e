// desktop_check_connectivity: one connectivity probe, answered to the page as {"online":…}.
#pragma once

#include "kehys/command.hpp"
#include "src/service/service_settings.hpp"

namespace peltovarine::service {

// Task body: probes and replies; there is no failure of its own.
void run_desktop_check_connectivity(kehys::CommandCall& call, const ServiceSettings& settings);

}  // namespace peltovarine::service
