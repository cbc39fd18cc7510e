// The account API under "/api/desktop/auth": login, register, forgot-password, reset-password.
#pragma once

#include <httplib.h>

#include "service_state.h"

namespace peltovarine::account_service {

inline constexpr const char* kAccountApiPrefix = "/api/desktop/auth";

void install_account_api(httplib::Server& server, ServiceState& state);

}  // namespace peltovarine::account_service
