// The setup hook that start-up hands the framework: what runs once the main window exists.
#pragma once

#include "kehys/app/app.hpp"
#include "src/navigation/navigation_policy.hpp"

namespace peltovarine {

// The setup hook: titles the main window and starts the connectivity watchdog for it.
[[nodiscard]] kehys::SetupHook make_setup_hook(navigation::ServicePageFlag service_page);

}  // namespace peltovarine
