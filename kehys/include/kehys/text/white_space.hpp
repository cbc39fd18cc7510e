// Unicode white space at the ends of a text, as configuration values and addresses from pages
// are read.
#pragma once

#include <string_view>

namespace kehys {

// The text without the code points of the Unicode White_Space property at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace kehys
