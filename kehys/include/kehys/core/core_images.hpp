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
#include <string_view>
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

// Larger images are refused before a pixel is allocated: a page's bytes decide the size. The
// largest image is one whose pixels, read back as text, fit in the longest call (a 1024 x 1024
// image's 4 MiB of RGBA as numbers of up to four characters a byte).
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 20;
// What the images of one window's documents may hold together: four of the largest (16 MiB of
// RGBA). A document's images go when the next document commits in its window.
inline constexpr std::uint64_t kMaxWindowPixels = 4 * kMaxImagePixels;
// The largest image file read from a path.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{16} << 20;

// Errors are plain texts such as "the bytes are not a PNG image".
[[nodiscard]] Result<void> check_size(std::uint64_t width, std::uint64_t height);
// The size a PNG's header gives, read without decoding a pixel; checked as check_size does.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> png_size(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
// Checks that the pixel buffer matches the dimensions and the limits.
[[nodiscard]] Result<void> check_rgba(const RgbaImage& image);

// Images by resource id, each visible only to the window that made it, and the pixels each
// window's images hold (those being made included). Thread-safe.
class ImageTable {
 public:
  // Pixels set aside for one image being made in a window's document: given back unless the
  // image is added.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();
    [[nodiscard]] std::uint64_t pixels() const { return pixels_; }

   private:
    friend class ImageTable;
    Claim(ImageTable& table, std::string window, std::uint64_t generation, std::uint64_t pixels)
        : table_(&table), window_(std::move(window)), generation_(generation), pixels_(pixels) {}
    ImageTable* table_;
    std::string window_;
    std::uint64_t generation_;
    std::uint64_t pixels_;
  };

  // Sets `pixels` aside in `window`; an error when its images would pass kMaxWindowPixels.
  [[nodiscard]] Result<Claim> claim(const std::string& window, std::uint64_t pixels);
  // Stores the image made under `claim` and gives its id; an error when the window's document
  // has changed since (nothing could name the image).
  [[nodiscard]] Result<std::uint64_t> add(Claim claim, RgbaImage image);
  [[nodiscard]] std::shared_ptr<const RgbaImage> get(const std::string& window,
                                                     std::uint64_t id) const;
  // False when the window holds no such resource.
  bool close(const std::string& window, std::uint64_t id);
  // The window's document has changed: its images go, and those still being made for it are
  // dropped when they are done.
  void forget(std::string_view window);
  // The pixels a window's images hold, those being made included.
  [[nodiscard]] std::uint64_t pixels(std::string_view window) const;

 private:
  struct WindowImages {
    std::uint64_t generation = 0;
    std::uint64_t pixels = 0;
  };
  void give_back(const std::string& window, std::uint64_t pixels);

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, WindowImages, std::less<>> windows_;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<const RgbaImage>> images_;
};

}  // namespace kehys
