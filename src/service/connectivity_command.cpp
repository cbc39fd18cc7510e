#include "src/service/connectivity_command.hpp"

#include "src/service/connectivity.hpp"

namespace peltovarine::service {

ConnectivityResponse desktop_check_connectivity(const ServiceSettings& settings) {
  return ConnectivityResponse{
      probe_connectivity(settings.resolved_base_url(), settings.probe_timeout)};
}

void run_desktop_check_connectivity(kehys::CommandCall& call, const ServiceSettings& settings) {
  call.responder.resolve(write_record_page(desktop_check_connectivity(settings)));
}

}  // namespace peltovarine::service
