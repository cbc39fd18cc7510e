/*
 * Tells whether an address shares kLocalOrigin's scheme, host and port.
 */
#include "kehys/app/local_origin.hpp"

namespace kehys {

bool is_local_origin(const Url& address) {
  static const Url local = *Url::parse(kLocalOrigin);
  return same_scheme_host_and_port(address, local);
}

}  // namespace kehys
