#include "context/origins.hpp"
#include "kehys/text/white_space.hpp"

namespace peltovarine {

std::string base_url_from_origin(std::string_view origin) {
  std::string_view text = kehys::trim_white_space(origin);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::string service_base_url() {
  return base_url_from_origin(service_origin());
}

std::string development_base_url() {
  return base_url_from_origin(development_origin());
}

}  // namespace peltovarine
