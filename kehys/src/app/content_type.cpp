// Content types of the files the asset protocol serves, by extension.
#include <array>
#include <cctype>
#include <utility>

#include "kehys/app/assets.hpp"

namespace kehys {

namespace {

// Only the first text is lowered, so the second must already be in lower case, as the extensions
// in kTypes are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"json", "application/json"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const std::size_t name_start = path.find_last_of('/') + 1;  // npos + 1 == 0
  const std::size_t dot = path.find_last_of('.');
  // A dot before the file name belongs to a folder: in "a.b/readme" the dot is at 1 and the name
  // starts at 4.
  if (dot == std::string_view::npos || dot < name_start) return "application/octet-stream";
  // "app.min.JS" yields "JS" and so text/javascript.
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (equals_ignoring_case(extension, known)) return type;
  }
  return "application/octet-stream";
}

}  // namespace kehys
