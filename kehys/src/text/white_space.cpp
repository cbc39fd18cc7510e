#include "kehys/text/white_space.hpp"

#include <cstddef>

namespace kehys {
namespace {

// The UTF-8 length of the code point with the Unicode White_Space property at the start
// (at_end: at the end) of text; 0 when there is none.
std::size_t white_space_length(std::string_view text, bool at_end) {
  // U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
  // U+205F, U+3000.
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  if (text.empty()) return 0;
  char edge = at_end ? text.back() : text.front();
  if ((edge >= '\t' && edge <= '\r') || edge == ' ') return 1;
  for (std::string_view space : kMultiByte) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_length(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_length(text, true)) text.remove_suffix(n);
  return text;
}

}  // namespace kehys
