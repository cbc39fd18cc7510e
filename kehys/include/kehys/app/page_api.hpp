// The framework's page API script, which publishes the global object pages call commands through.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kehys {

// The page API script.
[[nodiscard]] std::string_view page_api_script();
// The constant list that holds the one page API script.
[[nodiscard]] std::span<const std::string_view> page_api_scripts();

// What the page API script carries where its window's label goes.
inline constexpr std::string_view kWindowLabelPlaceholder = "__KEHYS_WINDOW_LABEL__";
// The scripts for one window: each placeholder becomes the label as the text of a JSON string.
[[nodiscard]] std::string with_window_label(std::string_view scripts, std::string_view label);

}  // namespace kehys
