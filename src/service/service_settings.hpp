// Where the service commands find the service, and their time limits. The defaults are the
// program's own; tests point them at a local server with shorter limits.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "src/service/account_client.hpp"
#include "src/service/connectivity.hpp"
#include "src/service/service_address.hpp"

namespace peltovarine::service {

struct ServiceSettings {
  std::optional<std::string> base_url;  // none: the compiled-in service base URL
  std::chrono::milliseconds account_timeout = kAccountTimeout;
  std::chrono::milliseconds probe_timeout = kProbeLimit;

  // Read anew for every call.
  [[nodiscard]] std::string resolved_base_url() const {
    return base_url ? *base_url : service_base_url();
  }
  [[nodiscard]] AccountService account_service() const {
    return AccountService{resolved_base_url(), account_timeout};
  }
};

}  // namespace peltovarine::service
