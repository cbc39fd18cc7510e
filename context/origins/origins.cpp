/*
 * Hands out two texts fixed at compile time, without trimming them.
 */
#include "context/origins.hpp"

namespace peltovarine {

std::string_view service_origin() {
  return PELTOVARINE_SERVICE_ORIGIN;
}
std::string_view development_origin() {
  return PELTOVARINE_DEV_ORIGIN;
}

}  // namespace peltovarine
