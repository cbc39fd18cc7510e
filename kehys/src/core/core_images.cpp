// PNG to RGBA and back with libpng's simplified interface, and the per-window image table.
#include "kehys/core/core_images.hpp"

#include <png.h>

namespace kehys {

Result<void> check_rgba(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0)
    return std::unexpected(Error("the image has no pixels"));
  if (image.width > kMaxImageSide || image.height > kMaxImageSide)
    return std::unexpected(
        Error("the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side"));
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (expected > kMaxImageBytes) return std::unexpected(Error("the image is too large"));
  if (image.rgba.size() != expected)
    return std::unexpected(Error("the pixel data holds " + std::to_string(image.rgba.size()) +
                                 " bytes, but " + std::to_string(image.width) + " by " +
                                 std::to_string(image.height) + " RGBA pixels need " +
                                 std::to_string(expected)));
  return {};
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    return std::unexpected(Error("the bytes are not a PNG image"));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(Error("the PNG image cannot be read: " + std::string(png.message)));
  RgbaImage image{png.width, png.height, {}};
  // Checked before allocating: the header alone decides how much memory the pixels take.
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
      image.height > kMaxImageSide ||
      std::size_t{image.width} * image.height * 4 > kMaxImageBytes) {
    png_image_free(&png);
    return std::unexpected(Error("the PNG image is too large (" + std::to_string(image.width) +
                                 " by " + std::to_string(image.height) + ")"));
  }
  png.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(Error("the PNG image cannot be decoded: " + message));
  }
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  if (auto valid = check_rgba(image); !valid) return std::unexpected(valid.error());
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    return std::unexpected(Error("the PNG image cannot be encoded: " + std::string(png.message)));
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    return std::unexpected(Error("the PNG image cannot be encoded: " + std::string(png.message)));
  out.resize(size);
  return out;
}

std::uint64_t ImageTable::add(const std::string& window, RgbaImage image) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  images_[{window, id}] = std::make_shared<const RgbaImage>(std::move(image));
  return id;
}

std::shared_ptr<const RgbaImage> ImageTable::get(const std::string& window,
                                                 std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto found = images_.find({window, id});
  return found == images_.end() ? nullptr : found->second;
}

bool ImageTable::close(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return images_.erase({window, id}) > 0;
}

}  // namespace kehys
