// Reading Windows icon files whose images are PNG streams, and decoding those images to RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace peltovarine::icons {

struct IcoImage {
  std::uint32_t width = 0;  // the directory's 0 already turned into 256
  std::uint32_t height = 0;
  std::uint16_t bits_per_pixel = 0;
  std::span<const std::uint8_t> data;  // the image's bytes inside the file
};

// The directory of an icon file, in file order; none if the file is not a well-formed icon file.
[[nodiscard]] std::optional<std::vector<IcoImage>> read_ico(std::span<const std::uint8_t> file);

// 8-bit RGBA, alpha not premultiplied, rows top to bottom; none unless `png` is a PNG stream of
// exactly that size.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_png_rgba(
    std::span<const std::uint8_t> png, std::uint32_t width, std::uint32_t height);

}  // namespace peltovarine::icons
