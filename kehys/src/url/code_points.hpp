// Lenient UTF-8 decoding for the matchers that work on characters rather than bytes.
#pragma once

#include <string_view>
#include <vector>

namespace kehys {

// A malformed byte becomes U+FFFD, so any input decodes.
[[nodiscard]] std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace kehys
