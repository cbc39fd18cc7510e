// The navigation handler of the navigation plug-in: keeps the service's signed-out page out of
// the windows, lets only the shell send its local page a query (pages of the origins it trusts
// may open the bare page), and records in the service-page flag whether a window went to the
// service.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string_view>

#include "kehys/app/app.hpp"

namespace peltovarine::navigation {

inline constexpr std::string_view kNavigationPluginName = "pelto-varine-desktop-navigation";

// Shared between the handler (writes) and the watchdog (reads and clears).
using ServicePageFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] kehys::NavigationHandler make_navigation_handler(ServicePageFlag service_page);

// The plug-in whose only content is the handler above.
[[nodiscard]] std::expected<kehys::Plugin, kehys::Error> build_navigation_plugin(
    ServicePageFlag service_page);

}  // namespace peltovarine::navigation
