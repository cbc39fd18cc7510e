// Icon directory parsing and PNG decoding through libpng's simplified interface.
#include "tools/icons/ico_reader.hpp"

#include <png.h>

namespace peltovarine::icons {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (std::uint32_t{b[at + 1]} << 8);
}

// Both readers index without a bounds check, so callers must first make sure that all the bytes
// lie inside `b`.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

std::optional<std::vector<IcoImage>> read_ico(std::span<const std::uint8_t> file) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  // The length test comes first so that the two reads stay inside a short file. Type 1 is an icon;
  // a cursor file has 2.
  if (file.size() < kHeader || le16(file, 0) != 0 || le16(file, 2) != 1) return std::nullopt;
  const std::size_t count = le16(file, 4);
  if (count == 0 || file.size() < kHeader + count * kEntry) return std::nullopt;

  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + i * kEntry;
    // Held in 64 bits so that the sum of two 32-bit fields below cannot wrap and pass the range
    // test.
    const std::uint64_t size = le32(file, at + 8);
    const std::uint64_t offset = le32(file, at + 12);
    if (offset + size > file.size()) return std::nullopt;
    // `data` borrows from `file`, whose bytes must outlive the returned images.
    images.push_back(
        {file[at] == 0 ? 256u : file[at], file[at + 1] == 0 ? 256u : file[at + 1],
         static_cast<std::uint16_t>(le16(file, at + 6)),
         file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))});
  }
  return images;
}

std::optional<std::vector<std::uint8_t>> decode_png_rgba(std::span<const std::uint8_t> png,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // The header alone gives the size, so a mismatch is refused before any pixels are allocated.
  if (image.width != width || image.height != height) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Must precede PNG_IMAGE_SIZE, which depends on the format: 16x16 in RGBA takes 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // Row stride 0 means tightly packed rows.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return pixels;
}

}  // namespace peltovarine::icons
