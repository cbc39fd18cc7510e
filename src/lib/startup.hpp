// Start-up: assembles the application from its pieces and hands it to the framework.
#pragma once

#include "kehys/app.hpp"
#include "src/navigation/navigation_policy.hpp"

namespace peltovarine {

// The setup hook: titles the main window and starts the connectivity watchdog for it.
[[nodiscard]] kehys::SetupHook make_setup_hook(navigation::ServicePageFlag service_page);

}  // namespace peltovarine
