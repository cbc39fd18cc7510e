// desktop_check_connectivity: one connectivity probe, answered to the page as {"online":…}.
#pragma once

#include <string_view>
#include <tuple>

#include "kehys/command.hpp"
#include "src/service/record_scheme.hpp"
#include "src/service/service_settings.hpp"

namespace peltovarine::service {

struct ConnectivityResponse {
  bool online = false;

  static constexpr std::string_view kName = "ConnectivityResponse";
  static constexpr auto fields() {
    return std::tuple{field("online", &ConnectivityResponse::online)};
  }
};

[[nodiscard]] ConnectivityResponse desktop_check_connectivity(const ServiceSettings& settings);

// Task body: probes and replies; there is no failure of its own.
void run_desktop_check_connectivity(kehys::CommandCall& call, const ServiceSettings& settings);

}  // namespace peltovarine::service
