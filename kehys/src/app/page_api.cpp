#include "kehys/page_api.hpp"

namespace kehys {

std::span<const std::string_view> page_api_scripts() {
  static const std::string_view scripts[] = {page_api_script()};
  return scripts;
}

}  // namespace kehys
