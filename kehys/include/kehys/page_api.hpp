// The framework's page API script, which publishes the global object pages call commands through.
#pragma once

#include <span>
#include <string_view>

namespace kehys {

// The page API script.
[[nodiscard]] std::string_view page_api_script();
// The constant list that holds the one page API script.
[[nodiscard]] std::span<const std::string_view> page_api_scripts();

}  // namespace kehys
