/*
 * Supplies the page API scripts and puts a window's label into script text, escaped as JSON.
 */
#include "kehys/app/page_api.hpp"

#include "kehys/json/json.hpp"

namespace kehys {

std::span<const std::string_view> page_api_scripts() {
  static const std::string_view scripts[] = {page_api_script()};
  return scripts;
}

std::string with_window_label(std::string_view scripts, std::string_view label) {
  auto quoted = Json(std::string(label)).dump(-1, ' ', true, Json::error_handler_t::replace);
  auto escaped = quoted.substr(1, quoted.size() - 2);  // the text between the quotes
  std::string script(scripts);
  // The search resumes behind the inserted label, so a label containing the placeholder cannot
  // make the loop endless.
  for (auto at = script.find(kWindowLabelPlaceholder); at != std::string::npos;
       at = script.find(kWindowLabelPlaceholder, at + escaped.size()))
    script.replace(at, kWindowLabelPlaceholder.size(), escaped);
  return script;
}

}  // namespace kehys
