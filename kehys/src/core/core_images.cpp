// PNG to RGBA and back with libpng's simplified interface, and the per-window image table.
#include "kehys/core/core_images.hpp"

#include <png.h>

#include <utility>

namespace kehys {

Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::unexpected(Error("the image has no pixels"));
  if (width > kMaxImageSide || height > kMaxImageSide)
    return std::unexpected(
        Error("the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side"));
  // The sides are bounded before they are multiplied. Without that, 4294967296 by 4294967296 would
  // wrap to 0 in 64 bits and pass this test.
  if (width * height > kMaxImagePixels)
    return std::unexpected(Error("the image is too large: " + std::to_string(width) + " by " +
                                 std::to_string(height) + " pixels, more than " +
                                 std::to_string(kMaxImagePixels)));
  return {};
}

Result<void> check_rgba(const RgbaImage& image) {
  if (auto size = check_size(image.width, image.height); !size) return size;
  // Four bytes a pixel, so 2 by 3 pixels need exactly 24 bytes; both shorter and longer data are
  // refused. Widening first keeps the product out of 32 bits.
  const std::size_t expected = std::size_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected)
    return std::unexpected(Error("the pixel data holds " + std::to_string(image.rgba.size()) +
                                 " bytes, but " + std::to_string(image.width) + " by " +
                                 std::to_string(image.height) + " RGBA pixels need " +
                                 std::to_string(expected)));
  return {};
}

namespace {

// Reads the header into png, and only the header: libpng's simplified reader stops before the
// pixels. png stays where it is while libpng holds it (its errors are reported through it).
Result<void> begin_png(png_image& png, std::span<const std::uint8_t> bytes) {
  // The length is tested first because the signature comparison reads 8 bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
    return std::unexpected(Error("the bytes are not a PNG image"));
  png.version = PNG_IMAGE_VERSION;
  // libpng keeps a pointer to the bytes rather than a copy, so they must outlive the read. After
  // success png owns reader state that the caller has to release, by finishing the read or with
  // png_image_free.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(Error("the PNG image cannot be read: " + std::string(png.message)));
  if (auto size = check_size(png.width, png.height); !size) {
    png_image_free(&png);
    return std::unexpected(Error("the PNG image is too large: " + std::to_string(png.width) +
                                 " by " + std::to_string(png.height) + " pixels"));
  }
  return {};
}

}  // namespace

Result<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> bytes) {
  png_image png{};
  if (auto begun = begin_png(png, bytes); !begun) return std::unexpected(begun.error());
  std::pair<std::uint32_t, std::uint32_t> size{png.width, png.height};
  // The read is never finished here, so the reader state must be freed by hand.
  png_image_free(&png);
  return size;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  png_image png{};
  if (auto begun = begin_png(png, bytes); !begun) return std::unexpected(begun.error());
  RgbaImage image{png.width, png.height, {}};
  // The format has to be set between the two read steps: PNG_IMAGE_SIZE and the finishing read
  // both go by it.
  png.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means rows without padding, the layout check_rgba expects. Finishing the
  // read also frees libpng's state, so the success path has no png_image_free.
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
  // With a null buffer libpng only works out the size; the second call writes the bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    return std::unexpected(Error("the PNG image cannot be encoded: " + std::string(png.message)));
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    return std::unexpected(Error("the PNG image cannot be encoded: " + std::string(png.message)));
  // The second call sets size to the bytes actually written.
  out.resize(size);
  return out;
}

// Clearing the source's table leaves one owner of the pixels. Otherwise they would be given back
// twice, and the moved-from temporary in ImageTable::claim would lock a mutex its own thread
// already holds.
ImageTable::Claim::Claim(Claim&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      window_(std::move(other.window_)),
      generation_(other.generation_),
      pixels_(other.pixels_) {}

// Covers each way a claim can end without an image, such as a failed decode. It takes the table's
// lock, so a live claim must not be destroyed while that lock is held.
ImageTable::Claim::~Claim() {
  if (table_) table_->give_back(window_, pixels_);
}

Result<ImageTable::Claim> ImageTable::claim(const std::string& window, std::uint64_t pixels) {
  std::lock_guard lock(mutex_);
  auto& held = windows_[window];
  // Written as a subtraction because adding a huge request could wrap. With a limit of 100 and 70
  // held, 30 is granted and 31 refused.
  if (pixels > kMaxWindowPixels - held.pixels)
    return std::unexpected(Error("the images of this window would hold more than " +
                                 std::to_string(kMaxWindowPixels) +
                                 " pixels: close some of them first"));
  held.pixels += pixels;
  return Claim(*this, window, held.generation, pixels);
}

// The claim must be for exactly this image's width times height, since close and forget subtract
// that product. On refusal the claim, being a parameter, is destroyed after the local lock is
// released, so its destructor can lock again.
Result<std::uint64_t> ImageTable::add(Claim claim, RgbaImage image) {
  std::lock_guard lock(mutex_);
  auto& held = windows_[claim.window_];
  // The generation differs when forget ran after the claim was made; the image would belong to a
  // document that is gone.
  if (held.generation != claim.generation_)
    return std::unexpected(Error("the page that made the image has gone"));
  auto id = next_id_++;
  images_[{claim.window_, id}] = std::make_shared<const RgbaImage>(std::move(image));
  claim.table_ = nullptr;  // its pixels are the image's now
  return id;
}

// The shared pointer keeps the pixels alive for a caller still reading them after close or forget,
// though the window's count has already dropped.
std::shared_ptr<const RgbaImage> ImageTable::get(const std::string& window,
                                                 std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto found = images_.find({window, id});
  return found == images_.end() ? nullptr : found->second;
}

bool ImageTable::close(const std::string& window, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = images_.find({window, id});
  if (found == images_.end()) return false;
  windows_[window].pixels -= std::uint64_t{found->second->width} * found->second->height;
  images_.erase(found);
  return true;
}

void ImageTable::forget(std::string_view window) {
  std::lock_guard lock(mutex_);
  auto held = windows_.find(window);
  if (held == windows_.end()) return;
  // Turns away claims still in progress, which is why the window's entry stays. If 100 pixels are
  // held, 60 by images and 40 by a claim, 40 remain counted until that claim gives them back.
  ++held->second.generation;
  for (auto it = images_.begin(); it != images_.end();) {
    if (it->first.first == window) {
      held->second.pixels -= std::uint64_t{it->second->width} * it->second->height;
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
}

// Counts the pixels of unfinished claims as well as those of stored images.
std::uint64_t ImageTable::pixels(std::string_view window) const {
  std::lock_guard lock(mutex_);
  auto held = windows_.find(window);
  return held == windows_.end() ? 0 : held->second.pixels;
}

void ImageTable::give_back(const std::string& window, std::uint64_t pixels) {
  std::lock_guard lock(mutex_);
  windows_[window].pixels -= pixels;
}

}  // namespace kehys
