// Images for the image commands: PNG decoding to RGBA and encoding back, and the table of
// images a page holds by resource id until it closes them.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kehys/error/error.hpp"

namespace kehys {

// 8-bit RGBA, not premultiplied, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Larger images are refused rather than allocated: a page's bytes decide the size.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::size_t kMaxImageBytes = std::size_t{256} << 20;

// Errors are plain texts such as "the bytes are not a PNG image".
[[nodiscard]] Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// Checks that the pixel buffer matches the dimensions and the limits.
[[nodiscard]] Result<void> check_rgba(const RgbaImage& image);

// Images by resource id, each visible only to the window that made it.
class ImageTable {
 public:
  std::uint64_t add(const std::string& window, RgbaImage image);
  [[nodiscard]] std::shared_ptr<const RgbaImage> get(const std::string& window,
                                                     std::uint64_t id) const;
  // False when the window holds no such resource.
  bool close(const std::string& window, std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<const RgbaImage>> images_;
};

}  // namespace kehys
