// The pages a browser window visits: the root (also the connectivity probe's target), the
// hand-off callback, the signed-out page and the dashboard with its deck and projection pages.
#pragma once

#include <httplib.h>

#include "service_state.h"

namespace peltovarine::account_service {

void install_browser_routes(httplib::Server& server, ServiceState& state);

}  // namespace peltovarine::account_service
