// The committed application icons and the default window icon's pixels decoded from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/default_icon.hpp"
#include "tools/icons/ico_reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a file below the source tree's icons directory in binary mode, so no byte is translated. A
// file that cannot be opened fails the test and yields an empty vector.
Bytes read_icon(const std::string& name) {
  std::ifstream in(std::string(SOURCE_DIR) + "/icons/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, most significant first: 00 00 01 00 is 256. The bytes are widened before the
// shift so that a high first byte cannot run into the sign bit of an int. The caller makes sure
// that at + 3 is inside the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

struct PngHeader {
  std::uint32_t width, height;
  int bit_depth, colour_type, interlace;
};

// The IHDR chunk, read by hand so that the format check does not go through the decoder.
std::optional<PngHeader> png_header(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the 8 of the signature plus the IHDR chunk: 4 length, 4 type, 13 data and 4
  // checksum. The size is tested first because the comparisons and the fixed offsets below read
  // without further checks.
  if (png.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()) ||
      std::string(png.begin() + 12, png.begin() + 16) != "IHDR") {
    return std::nullopt;
  }
  return PngHeader{be32(png, 16), be32(png, 20), png[24], png[25], png[28]};
}

// A failed ASSERT leaves only this helper; the calling test goes on with its next image.
void expect_rgba_png(std::span<const std::uint8_t> png, std::uint32_t size,
                     const std::string& what) {
  const auto header = png_header(png);
  ASSERT_TRUE(header) << what;
  EXPECT_EQ(header->width, size) << what;
  EXPECT_EQ(header->height, size) << what;
  EXPECT_EQ(header->bit_depth, 8) << what;
  EXPECT_EQ(header->colour_type, 6) << what << ": RGBA";
  EXPECT_EQ(header->interlace, 0) << what;
}

TEST(Icons, IcoHoldsSixPngImagesInOrder) {
  const Bytes file = read_icon("icon.ico");
  const auto images = peltovarine::icons::read_ico(file);
  ASSERT_TRUE(images);
  // The order counts as well as the set: the default window icon is compared with the first image,
  // which therefore has to be the 32-pixel one.
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  ASSERT_EQ(images->size(), std::size(sizes));
  for (std::size_t i = 0; i < images->size(); ++i) {
    const auto& image = (*images)[i];
    const std::string what = "image " + std::to_string(i + 1);
    EXPECT_EQ(image.width, sizes[i]) << what;
    EXPECT_EQ(image.height, sizes[i]) << what;
    EXPECT_EQ(image.bits_per_pixel, 32) << what;
    expect_rgba_png(image.data, sizes[i], what);
    const auto pixels = peltovarine::icons::decode_png_rgba(image.data, sizes[i], sizes[i]);
    ASSERT_TRUE(pixels) << what;
    // Offset of the pixel in the middle row and column, at four bytes each. For size 32 it is (16
    // * 32 + 16) * 4 = 2112, with its alpha at 2115.
    const std::size_t centre = (sizes[i] / 2 * sizes[i] + sizes[i] / 2) * 4;
    EXPECT_EQ((*pixels)[3], 0) << what << ": top-left corner transparent";
    EXPECT_EQ((*pixels)[centre + 3], 255) << what << ": centre opaque";
  }
}

TEST(Icons, PngFilesHaveTheSizesOfTheirNames) {
  // The @2x name states half the pixel size: 128x128@2x holds 256 by 256 pixels.
  const std::pair<std::string, std::uint32_t> files[] = {{"32x32.png", 32},
                                                         {"64x64.png", 64},
                                                         {"128x128.png", 128},
                                                         {"128x128@2x.png", 256},
                                                         {"icon.png", 512}};
  for (const auto& [name, size] : files) expect_rgba_png(read_icon(name), size, name);
}

TEST(Icons, IcnsIsAWellFormedContainerOfPngImages) {
  const Bytes file = read_icon("icon.icns");
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "icns");
  // The container's length field counts its own 8-byte header, so it must equal the file size.
  ASSERT_EQ(be32(file, 4), file.size());
  int images = 0;
  for (std::size_t at = 8; at < file.size();) {
    ASSERT_LE(at + 8, file.size());
    const std::uint32_t length = be32(file, at + 4);
    // A chunk's length includes its 8-byte header. A smaller value would make length - 8 wrap
    // around below, and zero would keep the loop from moving on.
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, file.size());
    EXPECT_TRUE(png_header(std::span(file).subspan(at + 8, length - 8)))
        << std::string(file.begin() + at, file.begin() + at + 4);
    at += length;
    ++images;
  }
  EXPECT_GE(images, 3);
}

TEST(DefaultWindowIcon, IsTheDecodedFirstIcoImage) {
  const auto& icon = peltovarine::kDefaultWindowIconRgba;
  // 32 * 32 pixels of 4 bytes.
  static_assert(std::tuple_size_v<std::decay_t<decltype(icon)>> == 4096);
  EXPECT_EQ(icon[3], 0) << "top-left pixel fully transparent";
  EXPECT_EQ(icon[(16 * 32 + 16) * 4 + 3], 255) << "centre pixel opaque";

  const Bytes file = read_icon("icon.ico");
  const auto images = peltovarine::icons::read_ico(file);
  ASSERT_TRUE(images);
  const auto first = peltovarine::icons::decode_png_rgba(images->front().data, 32, 32);
  ASSERT_TRUE(first);
  // The form with both ends also compares the lengths, so neither side may hold extra bytes.
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), first->begin(), first->end()));
}

TEST(IcoReader, RejectsMalformedInput) {
  const Bytes file = read_icon("icon.ico");
  Bytes wrong_type = file;
  // The 6-byte file header holds the type at offset 2 and the image count at offsets 4 and 5, low
  // byte first.
  wrong_type[2] = 2;  // a cursor file
  Bytes no_images = file;
  no_images[4] = no_images[5] = 0;
  Bytes past_end = file;
  // Directory entries of 16 bytes follow the header, each with its data offset at byte 12. That
  // offset is little-endian, so this sets its highest byte and the offset becomes at least
  // 0x7f000000.
  past_end[6 + 12 + 3] = 0x7f;  // first image's offset far beyond the file
  const std::pair<std::string, Bytes> cases[] = {
      {"empty", {}},
      {"header only", Bytes(file.begin(), file.begin() + 6)},
      {"directory cut short", Bytes(file.begin(), file.begin() + 6 + 16 * 3)},
      {"cursor", wrong_type},
      {"no images", no_images},
      {"image past the end", past_end}};
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(peltovarine::icons::read_ico(bytes)) << name;

  const auto images = peltovarine::icons::read_ico(file);
  ASSERT_TRUE(images);
  const auto png = images->front().data;
  EXPECT_FALSE(peltovarine::icons::decode_png_rgba(png, 16, 16)) << "size other than stated";
  // 40 bytes keep the whole signature and IHDR chunk, 33 bytes, so the header is intact and only
  // the image data is cut off.
  EXPECT_FALSE(peltovarine::icons::decode_png_rgba(png.first(40), 32, 32)) << "truncated";
  EXPECT_FALSE(peltovarine::icons::decode_png_rgba(std::span(file).first(64), 32, 32))
      << "not a PNG stream";
}

}  // namespace
