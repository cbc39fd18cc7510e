/*
 * Decodes UTF-8 into code points: the lead byte gives the length and the first bits, each
 * continuation byte adds six more, and a sequence that fails yields U+FFFD.
 */
#include "code_points.hpp"

#include <cstddef>
#include <cstdint>

namespace kehys {

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
      length = 1, value = lead;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      length = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        value = (value << 6) | (next & 0x3F);
      }
    }
    // C0 and C1 got length 0 above, so only longer forms need this check: E0 80 80 decodes to 0,
    // below 0x800.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (!valid || overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      out.push_back(U'\uFFFD');
      // Moves on by one byte, not by the whole sequence, so a cut-off E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

}  // namespace kehys
