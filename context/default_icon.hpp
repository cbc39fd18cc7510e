// The default window icon's pixels: the first (32x32) image of icons/icon.ico, decoded at build
// time into 8-bit RGBA, alpha not premultiplied, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>

namespace peltovarine {

extern const std::array<std::uint8_t, 4096> kDefaultWindowIconRgba;

}  // namespace peltovarine
