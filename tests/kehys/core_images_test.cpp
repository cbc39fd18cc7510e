// PNG decoding and encoding, and the image and resources commands.
#include "kehys/core/core_images.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_harness.hpp"
#include "support/json_oracle.hpp"

namespace kehys {
namespace {

// Exercises the PNG codec directly, then the image and resources commands on top of it, mostly
// with one small image of 3 by 2 pixels. Commands keep decoded pixels in an ImageTable under a
// resource id that belongs to one window; closing the id or forgetting the window frees them.
// Several limits are checked at their exact edges: the size a PNG header claims, the pixels one
// window may hold, and the bytes a reply may add to the caller's budget. For the budget and the
// table, the order of claim, forget and add matters.
RgbaImage sample() {
  RgbaImage image{3, 2, {}};
  // 3 x 2 pixels of 4 bytes make 24 values, from 0 to 230, so each fits a byte and no two are
  // equal. The alpha bytes run from 30 to 230, none of them opaque, so a codec that premultiplied
  // the colours would change the data.
  for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  return image;
}

std::vector<std::uint8_t> sample_png() {
  return encode_png(sample()).value();
}

TEST(CoreImages, PngRoundTripKeepsEveryChannel) {
  auto decoded = decode_png(sample_png());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->rgba, sample().rgba);  // alpha stays unpremultiplied
}

TEST(CoreImages, BadBytesAndBadBuffersAreErrors) {
  auto png = sample_png();
  EXPECT_EQ(decode_png(std::vector<std::uint8_t>{1, 2, 3}).error().message,
            "the bytes are not a PNG image");
  // Half of the file still includes the signature, so this fails as a damaged PNG and not as
  // foreign bytes.
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  EXPECT_FALSE(decode_png(truncated));
  // 2 x 2 pixels need 16 bytes; the buffer is one short.
  EXPECT_FALSE(encode_png(RgbaImage{2, 2, std::vector<std::uint8_t>(15)}));
  // An empty buffer is the right length for 0 x 1 pixels, so it is the zero side that is refused.
  EXPECT_FALSE(check_rgba(RgbaImage{0, 1, {}}));
  EXPECT_FALSE(check_rgba(RgbaImage{kMaxImageSide + 1, 1, {}}));
}

// A PNG whose header claims another size; its pixels are never looked at.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  auto png = sample_png();
  const auto put = [&](std::size_t at, std::uint32_t value) {
    // PNG stores numbers with the high byte first: 1025 is 0x0401 and becomes the bytes 0, 0, 4,
    // 1.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  // The signature, then IHDR: length, type, width, height, five bytes, and its CRC.
  put(16, width);
  put(20, height);
  // The header's checksum has to match the patched size; otherwise the header would be damaged,
  // and a refusal would say nothing about the size limit.
  std::uint32_t crc = 0xFFFFFFFF;
  // The CRC covers the chunk's type and its 13 data bytes but not its length field: 17 bytes, from
  // offset 12 to 28.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    // 0 - (crc & 1) is all ones when the low bit is set and zero when it is not, so the polynomial
    // is applied only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  // CRC-32 ends by inverting all bits, and the result fills the four bytes after the header data.
  put(29, ~crc);
  return png;
}

TEST(CoreImages, AnImageTooLargeIsRefusedFromItsHeader) {
  // Claims the true size first, as a control: it shows that the patched header and its checksum
  // are accepted.
  EXPECT_TRUE(png_size(png_claiming(3, 2)));
  // 1025 x 1024 is 1024 pixels more than the 1024 x 1024 accepted below. 16385 x 1 has few pixels,
  // so only the limit on a side can refuse it.
  for (auto [width, height] : {std::pair{8192u, 8192u}, {1025u, 1024u}, {16385u, 1u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const auto png = png_claiming(width, height);
    ASSERT_FALSE(png_size(png));
    EXPECT_NE(decode_png(png).error().message.find("too large"), std::string::npos);
  }
  EXPECT_TRUE(png_size(png_claiming(1024, 1024)));
}

TEST(CoreImageCommands, AWindowsImagesHoldABoundedNumberOfPixels) {
  core_test::Harness h;
  const auto largest = [&](const std::string& window = "main") {
    return h.call("plugin:image|new",
                  {{"rgba", Json::binary(std::vector<std::uint8_t>(4 * kMaxImagePixels, 7))},
                   {"width", 1024},
                   {"height", kMaxImagePixels / 1024}},
                  window);
  };
  std::vector<Json> made;
  // Fills the window exactly: with 1024 x 1024 pixels an image, 4194304 pixels are reached after
  // four.
  for (std::uint64_t held = 0; held < kMaxWindowPixels; held += kMaxImagePixels) {
    auto image = largest();
    ASSERT_TRUE(image.ok) << image.text();
    made.push_back(image.value);
  }
  // The window is full, so even the sample's 6 pixels are too many. Both ways of making an image
  // have to respect the limit.
  for (const auto& over :
       {largest(), h.call("plugin:image|from_bytes", {{"bytes", sample_png()}})}) {
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.text().find("would hold more than 4194304 pixels"), std::string::npos)
        << over.text();
  }
  EXPECT_TRUE(largest("projection").ok);  // each window has its own
  // Closing one makes room for one.
  EXPECT_TRUE(h.call("plugin:resources|close", {{"rid", made.back()}}).ok);
  EXPECT_TRUE(largest().ok);
  // The sum is exact, so the refused attempts above left nothing counted against the window.
  EXPECT_EQ(h.environment.images->pixels("main"), kMaxWindowPixels);
  // The next document: the last one's images are gone, and so is what they held.
  h.environment.images->forget("main");
  EXPECT_EQ(h.environment.images->pixels("main"), 0u);
  // An id handed out before the window was forgotten no longer names an image.
  EXPECT_FALSE(h.call("plugin:image|size", {{"rid", made.front()}}).ok);
  EXPECT_TRUE(largest().ok);
}

TEST(CoreImageCommands, AReadBackCountsItsTextAgainstTheCallersBudget) {
  core_test::Harness h;
  const auto rid =
      h.call("plugin:image|new", {{"rgba", sample().rgba}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(rid.ok);
  // The cost of the reply is its length as JSON text. For the sample that is 61 digits, 23 commas
  // and 2 brackets, 86 bytes, and not the 24 bytes of pixels.
  const std::size_t text = Json(sample().rgba).dump().size();
  // One byte too few, then exactly enough: 85 must fail and 86 must pass.
  for (std::size_t room : {text - 1, text}) {
    SCOPED_TRACE(room);
    // The 10 extra bytes are taken by the call's own share on the next line, so `room` is what is
    // left for the reply.
    auto budget = std::make_shared<InFlightBudget>(room + 10);
    auto share = CallShare::take(budget, 10);  // the call's own text
    auto reply = h.call_body("plugin:image|rgba", Json{{"rid", rid.value}}, "main", true, share);
    EXPECT_EQ(reply.ok, room == text) << reply.text();
    if (!reply.ok) {
      // The text names the whole budget, 95 bytes in the failing round, not the part that was
      // still free.
      EXPECT_EQ(reply.text(), "too many invoke messages awaiting an answer: more than " +
                                  std::to_string(room + 10) + " bytes");
    }
  }
}

TEST(CoreImageTable, AnImageMadeForADocumentThatWentIsDropped) {
  ImageTable table;
  // Room for the 3 x 2 = 6 pixels is reserved before the image exists, so images still being made
  // count towards the limit.
  auto claim = table.claim("main", 6);
  ASSERT_TRUE(claim);
  table.forget("main");
  EXPECT_EQ(table.pixels("main"), 6u);  // still being made: still held
  // add takes over the claim, and a failed add gives its pixels back, as the zero below shows.
  auto added = table.add(std::move(*claim), sample());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "the page that made the image has gone");
  EXPECT_EQ(table.pixels("main"), 0u);
}

// Makes the same image in five ways, from pixels and from a PNG, each as a number array and as a
// binary value, plus a PNG as the raw body. All five must read back alike.
TEST(CoreImageCommands, ImagesComeFromPixelsOrPngAndReadBack) {
  core_test::Harness h;
  auto made = h.call("plugin:image|new", {{"rgba", sample().rgba}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(made.ok) << made.text();
  auto from_json = h.call("plugin:image|from_bytes", {{"bytes", sample_png()}});
  ASSERT_TRUE(from_json.ok) << from_json.text();
  auto from_raw = h.call_body("plugin:image|from_bytes", RawBody(sample_png()));
  ASSERT_TRUE(from_raw.ok) << from_raw.text();
  // Long byte arrays arrive as binary values.
  auto made_binary = h.call("plugin:image|new",
                            {{"rgba", Json::binary(sample().rgba)}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(made_binary.ok) << made_binary.text();
  auto from_binary = h.call("plugin:image|from_bytes", {{"bytes", Json::binary(sample_png())}});
  ASSERT_TRUE(from_binary.ok) << from_binary.text();

  for (const auto& rid :
       {made.value, from_json.value, from_raw.value, made_binary.value, from_binary.value}) {
    // Bytes, which reach the page as an array of numbers.
    EXPECT_EQ(test_support::written(h.call("plugin:image|rgba", {{"rid", rid}}).value),
              Json(sample().rgba).dump());
    EXPECT_EQ(h.call("plugin:image|size", {{"rid", rid}}).value,
              (Json{{"width", 3}, {"height", 2}}));
  }
  // Another window cannot see or close this window's images.
  EXPECT_FALSE(h.call("plugin:image|size", {{"rid", made.value}}, "projection").ok);
  EXPECT_FALSE(h.call("plugin:resources|close", {{"rid", made.value}}, "projection").ok);

  // Still succeeds for the owner, so the refused close from the other window did not remove the
  // image.
  EXPECT_TRUE(h.call("plugin:resources|close", {{"rid", made.value}}).ok);
  auto gone = h.call("plugin:image|rgba", {{"rid", made.value}});
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.text().find("no image with resource id"), std::string::npos);
  // A second close of the same id is an error, not a silent success.
  EXPECT_FALSE(h.call("plugin:resources|close", {{"rid", made.value}}).ok);
}

TEST(CoreImageCommands, FromPathReadsLocalFilesForLocalPagesOnly) {
  core_test::Harness h;
  // The process id in the name keeps test runs going on at the same time from writing each other's
  // file.
  auto file = std::filesystem::temp_directory_path() /
              ("kehys-image-" + std::to_string(::getpid()) + ".png");
  {
    auto png = sample_png();
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the command opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  auto local = h.call("plugin:image|from_path", {{"path", file.string()}}, "main", true);
  ASSERT_TRUE(local.ok) << local.text();
  // The file still exists at this point, so the refusal is due to the page not being local.
  auto remote = h.call("plugin:image|from_path", {{"path", file.string()}}, "projection", false);
  EXPECT_FALSE(remote.ok);
  EXPECT_NE(remote.text().find("only pages of the local application origin"), std::string::npos);
  std::filesystem::remove(file);

  // The same path as before, now removed: a local page gets a read error.
  auto missing = h.call("plugin:image|from_path", {{"path", file.string()}});
  EXPECT_NE(missing.text().find("cannot read"), std::string::npos) << missing.text();
  // A relative path is refused for its form, since what it meant would depend on the working
  // directory.
  auto relative = h.call("plugin:image|from_path", {{"path", "icon.png"}});
  EXPECT_NE(relative.text().find("not absolute"), std::string::npos) << relative.text();
}

TEST(CoreImageCommands, BadArgumentsGetTextsNamingCommandAndKey) {
  core_test::Harness h;
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  };
  // One pixel needs 4 bytes and the first row gives 3. In the second, 256 does not fit a byte, and
  // `item 1` counts from zero. The others cover a width that is not whole, an excessive height,
  // bytes given as a string, a missing id and an id given as text.
  const Case cases[] = {
      {"plugin:image|new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba` for command `plugin:image|new`: the pixel data holds 3 bytes"},
      {"plugin:image|new", {{"rgba", {1, 256}}, {"width", 1}, {"height", 1}}, "item 1"},
      {"plugin:image|new", {{"rgba", Json::array()}, {"width", 1.5}, {"height", 1}}, "`width`"},
      {"plugin:image|new",
       {{"rgba", Json::array()}, {"width", 1}, {"height", 99999}},
       "invalid argument `height` for command `plugin:image|new`: the image is larger"},
      {"plugin:image|from_bytes", {{"bytes", "abc"}}, "expected a byte array"},
      {"plugin:image|from_bytes", {{"bytes", {1, 2}}}, "the bytes are not a PNG image"},
      {"plugin:image|rgba", Json::object(),
       "`rid` for command `plugin:image|rgba`: the key is missing"},
      {"plugin:resources|close",
       {{"rid", "1"}},
       "invalid argument `rid` for command `plugin:resources|close`"},
  };
  for (const auto& c : cases) {
    auto reply = h.call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text().find(c.expected), std::string::npos) << reply.text();
  }
}

}  // namespace
}  // namespace kehys
