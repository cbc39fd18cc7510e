/*
 * Answers one command by probing the service at the base URL and limit from the settings, then
 * wrapping the yes-or-no result in a one-field record whose fields() list alone shapes the JSON
 * reply.
 */
#include "src/service/connectivity_command.hpp"

#include <string_view>
#include <tuple>

#include "src/service/connectivity.hpp"
#include "src/service/record_scheme.hpp"

namespace peltovarine::service {
namespace {

struct ConnectivityResponse {
  bool online = false;

  static constexpr std::string_view kName = "ConnectivityResponse";
  static constexpr auto fields() {
    return std::tuple{field("online", &ConnectivityResponse::online)};
  }
};

ConnectivityResponse desktop_check_connectivity(const ServiceSettings& settings) {
  // The base URL is a temporary string that lives until the probe returns, so the view passed on
  // stays valid.
  return ConnectivityResponse{
      probe_connectivity(settings.resolved_base_url(), settings.probe_timeout)};
}

}  // namespace
}  // namespace peltovarine::service

namespace peltovarine {

void CommandBody<ShellCommand::DesktopCheckConnectivity>::run(kehys::CommandCall& call,
                                                              const ServiceSettings& settings) {
  call.responder.resolve(service::write_record_page(service::desktop_check_connectivity(settings)));
}

}  // namespace peltovarine
