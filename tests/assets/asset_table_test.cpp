// The embedded asset table: lookup, decompression, order and script hashes.
#include "src/assets/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/embed/perfect_hash_layout.hpp"

namespace peltovarine {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Copies every key with its stored, still compressed bytes, in the order the source reports them.
// The copies let tests compare whole runs and look keys up after the iteration has ended.
std::vector<std::pair<std::string, Bytes>> iterated(const kehys::AssetSource& source) {
  std::vector<std::pair<std::string, Bytes>> pairs;
  source.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    pairs.emplace_back(std::string(key), Bytes(stored.begin(), stored.end()));
  });
  return pairs;
}

// Builds the quoted source expression that a Content-Security-Policy uses for a script: the
// SHA-256 digest in base64 between 'sha256- and a closing quote.
std::string csp_sha256(const Bytes& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 gives 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a terminating
  // zero. For 32 digest bytes that is 4 * 11 + 1 = 45; the resize to the returned length, 44,
  // drops the zero again.
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  base64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, length)));
  return "'sha256-" + base64 + "'";
}

Bytes compress(std::string_view text) {
  Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the room available and comes back as the length written, which the resize below
  // then applies.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// Finds the one key that the whole pattern matches, for names that carry a varying part. None or
// several fail the test; the result is then the empty string or the first match.
std::string key_matching(const EmbeddedAssetTable& table, const std::string& pattern) {
  std::vector<std::string> found;
  for (const auto& [key, stored] : iterated(table)) {
    if (std::regex_match(key, std::regex(pattern))) found.push_back(key);
  }
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(found.size(), 1u) << pattern;
  return found.empty() ? std::string() : found.front();
}

TEST(EmbeddedAssetTable, HoldsThePageFiles) {
  const auto table = embedded_asset_table();
  const auto pairs = iterated(table);
  ASSERT_EQ(pairs.size(), 5u);
  std::set<std::string> keys;
  for (const auto& [key, stored] : pairs) keys.insert(key);
  // Five pairs and five distinct keys together show that no key is reported twice.
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_TRUE(keys.contains("/brand-mark.svg"));
  EXPECT_TRUE(keys.contains("/desktop-preview.png"));
  const std::string script = key_matching(table, R"(/assets/index-[A-Za-z0-9_-]{8}\.js)");
  const std::string style = key_matching(table, R"(/assets/index-[A-Za-z0-9_-]{8}\.css)");

  // The document names exactly the script and the style sheet of the table.
  const auto document = table.get("/index.html");
  ASSERT_TRUE(document);
  const std::string html = text_of(*document);
  EXPECT_TRUE(html.starts_with("<!doctype html>")) << html;
  EXPECT_NE(html.find("<div id=\"app\"></div>"), std::string::npos);
  std::set<std::string> referenced;
  // Captures the path alone, from src or href attributes, and only under /assets/; references to
  // other paths are not counted.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
    referenced.insert((*it)[1]);
  }
  // Comparing sets catches both a file the document fails to name and a reference to one the table
  // does not hold.
  EXPECT_EQ(referenced, (std::set<std::string>{script, style}));
}

TEST(EmbeddedAssetTable, GetDecompressesTheStoredBytesOfEachKey) {
  const auto table = embedded_asset_table();
  // Ties the two ways into the table together: what get() returns for a key must equal the
  // decompressed bytes that iteration reports for it.
  for (const auto& [key, stored] : iterated(table)) {
    const auto content = table.get(key);
    ASSERT_TRUE(content) << key;
    EXPECT_EQ(content, brotli_decompress(stored)) << key;
    EXPECT_FALSE(content->empty()) << key;
  }
  const auto png = table.get("/desktop-preview.png");
  ASSERT_TRUE(png);
  // The first eight bytes are the PNG signature, which shows that the content is the image itself
  // and not its compressed form.
  EXPECT_EQ(text_of(Bytes(png->begin(), png->begin() + 8)), "\x89PNG\r\n\x1a\n");
  const auto svg = table.get("/brand-mark.svg");
  ASSERT_TRUE(svg);
  EXPECT_TRUE(text_of(*svg).starts_with("<svg"));
}

// A perfect hash gives unknown texts a slot as well, so a lookup has to compare the key itself.
// These near misses differ in case, slashes, length or a query.
TEST(EmbeddedAssetTable, OnlyTheExactKeyIsFound) {
  const auto table = embedded_asset_table();
  using namespace std::string_view_literals;
  // The sv suffix matters for the last entry: it keeps the zero byte, making a key of 12
  // characters, where a plain literal would be cut to the valid 11.
  constexpr std::string_view kAbsent[] = {
      "index.html"sv,      "/INDEX.HTML"sv, "/Index.html"sv,     "/index.HTML"sv, "//index.html"sv,
      "/index.html/"sv,    "/index.htm"sv,  "/index.html?x=1"sv, "/"sv,           ""sv,
      "/icons/icon.png"sv, "/assets/"sv,    "/index.html\0"sv};
  for (std::string_view key : kAbsent) {
    EXPECT_FALSE(table.get(key)) << key;
  }
}

TEST(EmbeddedAssetTable, IteratesInThePerfectHashSlotOrder) {
  const auto table = embedded_asset_table();
  const auto pairs = iterated(table);
  std::vector<std::string> keys;
  for (const auto& [key, stored] : pairs) keys.push_back(key);
  // The expected layout is built from the keys in ascending order, since the slots are indexes
  // into the list that build_layout was given. The views point into this vector, so it must not
  // change afterwards.
  std::vector<std::string> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string_view> views(sorted.begin(), sorted.end());
  const auto layout = perfect_hash::build_layout(views);
  ASSERT_TRUE(layout);
  std::vector<std::string> expected;
  // slots[s] is the index of the key in slot s, so walking the slots gives the keys in the order
  // the table should report.
  for (std::size_t index : layout->slots) expected.push_back(sorted[index]);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(iterated(table), pairs) << "iteration is stable";
}

TEST(EmbeddedAssetTable, ScriptHashIsTheSha256OfTheServedScript) {
  const auto table = embedded_asset_table();
  const std::string script = key_matching(table, R"(/assets/index-[A-Za-z0-9_-]{8}\.js)");
  const auto content = table.get(script);
  ASSERT_TRUE(content);

  const std::vector<std::string> expected{csp_sha256(*content)};
  // 8 characters of 'sha256- with its opening quote, 44 of base64 and the closing quote make 53. A
  // 32-byte digest always ends in one "=", hence 43 characters and a "=" in the pattern.
  EXPECT_EQ(expected.front().size(), 53u);
  EXPECT_TRUE(std::regex_match(expected.front(), std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')")));
  // The script hash is expected whatever the key: for the document, the script itself, an absent
  // path and an empty one.
  for (std::string_view key : {std::string_view("/index.html"), std::string_view(script),
                               std::string_view("/missing"), std::string_view()}) {
    EXPECT_EQ(table.hashes(key), expected) << key;
  }
}

TEST(EmbeddedAssetTable, BadStoredStreamsGiveNone) {
  const Bytes good = compress("<!doctype html><p>fine</p>");
  // The stream loses its end, so decoding runs out of input before it is complete.
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes trailing = good;
  // The stream before this byte is complete; get() must refuse it all the same because input is
  // left over.
  trailing.push_back(0x42);
  const Bytes not_brotli{'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i'};
  const Bytes empty;

  // With a single asset there is only slot 0, so key 0 and one pair of zeros make a valid index
  // without running the search.
  constexpr perfect_hash::Displacement kOneSlot[] = {{0, 0}};
  for (const auto& [name, stored] :
       std::vector<std::pair<std::string, Bytes>>{{"not brotli", not_brotli},
                                                  {"truncated", truncated},
                                                  {"trailing byte", trailing},
                                                  {"empty", empty}}) {
    const EmbeddedAsset assets[] = {{"/index.html", stored}};
    const EmbeddedAssetTable table(AssetIndex{0, kOneSlot}, assets, {}, {});
    EXPECT_FALSE(table.get("/index.html")) << name;
    // The entry is still listed: iteration reports stored bytes whether or not they decompress.
    EXPECT_EQ(iterated(table).size(), 1u) << name;
  }
  // The counterpart with the intact stream and the same index, which shows that the failures above
  // come from the streams and not from the lookup.
  const EmbeddedAsset assets[] = {{"/index.html", good}};
  const EmbeddedAssetTable table(AssetIndex{0, kOneSlot}, assets, {}, {});
  const auto content = table.get("/index.html");
  ASSERT_TRUE(content);
  EXPECT_EQ(text_of(*content), "<!doctype html><p>fine</p>");
}

TEST(EmbeddedAssetTable, LargeContentGrowsPastTheStoredLength) {
  // 1,048,576 equal bytes shrink to fewer than 100, a ratio above 10,000, so an output buffer
  // sized from the stored length has to grow many times over.
  const std::string big(1 << 20, 'a');  // compresses to a few bytes
  const Bytes stored = compress(big);
  ASSERT_LT(stored.size(), 100u);
  constexpr perfect_hash::Displacement kOneSlot[] = {{0, 0}};
  const EmbeddedAsset assets[] = {{"/big.txt", stored}};
  const EmbeddedAssetTable table(AssetIndex{0, kOneSlot}, assets, {}, {});
  const auto content = table.get("/big.txt");
  ASSERT_TRUE(content);
  EXPECT_EQ(text_of(*content), big);
}

TEST(EmbeddedAssetTable, HashesAddTheDocumentsOwnList) {
  const std::vector<std::string> key_texts{"/a.html", "/b.js", "/c/d.css"};
  const std::vector<std::string_view> keys(key_texts.begin(), key_texts.end());
  const auto layout = perfect_hash::build_layout(keys);
  ASSERT_TRUE(layout);
  const Bytes stored = compress("x");
  std::vector<EmbeddedAsset> assets;
  // The table expects its assets in slot order, not in the order of the keys. The keys are views
  // into key_texts, which has to outlive the table.
  for (std::size_t index : layout->slots) assets.push_back({keys[index], stored});

  constexpr std::string_view kScripts[] = {"'sha256-script'"};
  constexpr std::string_view kInline[] = {"'sha256-inline-1'", "'sha256-inline-2'"};
  // Only this document has a list of its own; the script hashes are given to the table separately
  // and hold for every key.
  const DocumentHashes documents[] = {{"/a.html", kInline}};
  const EmbeddedAssetTable table(AssetIndex{layout->key, layout->displacements}, assets, kScripts,
                                 documents);

  for (auto key : keys) EXPECT_TRUE(table.get(key)) << key;
  EXPECT_FALSE(table.get("/A.html"));
  // The order is part of the check: the table's script hashes first, then the document's own in
  // their given order.
  EXPECT_EQ(
      table.hashes("/a.html"),
      (std::vector<std::string>{"'sha256-script'", "'sha256-inline-1'", "'sha256-inline-2'"}));
  EXPECT_EQ(table.hashes("/b.js"), (std::vector<std::string>{"'sha256-script'"}));
}

TEST(PerfectHash, EveryKeyLandsInItsOwnSlot) {
  for (std::size_t count : {1u, 2u, 5u, 6u, 17u, 64u}) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back("/assets/file-" + std::to_string(i));
    const std::vector<std::string_view> keys(texts.begin(), texts.end());
    const auto layout = perfect_hash::build_layout(keys);
    ASSERT_TRUE(layout) << count;
    ASSERT_EQ(layout->slots.size(), count);
    // One displacement pair for every five keys begun: 5 keys give 1, 6 give 2, 17 give 4 and 64
    // give 13.
    EXPECT_EQ(layout->displacements.size(), (count + 4) / 5);
    for (std::size_t slot = 0; slot < count; ++slot) {
      // Hashing the key stored for a slot must lead back to that slot. As this holds for all
      // slots, no two keys share one.
      EXPECT_EQ(perfect_hash::slot_of(layout->key, layout->displacements, count,
                                      keys[layout->slots[slot]]),
                slot);
    }
  }
}

TEST(PerfectHash, KnownKeysGetAStableOrder) {
  // Pins the hash, the key sequence and the search: any change reorders every generated table.
  const std::vector<std::string_view> keys{"/index.html", "/assets/index-BymqTElj.js",
                                           "/assets/index-DT6EA8RY.css", "/brand-mark.svg",
                                           "/desktop-preview.png"};
  const auto layout = perfect_hash::build_layout(keys);
  ASSERT_TRUE(layout);
  std::vector<std::string_view> order;
  for (std::size_t index : layout->slots) order.push_back(keys[index]);
  EXPECT_EQ(order, (std::vector<std::string_view>{"/brand-mark.svg", "/assets/index-DT6EA8RY.css",
                                                  "/desktop-preview.png", "/index.html",
                                                  "/assets/index-BymqTElj.js"}));
  EXPECT_EQ(layout->key, 5277884738100225802u);
  // Five keys fill exactly one group, (5 + 4) / 5 = 1, so a single pair places them all.
  ASSERT_EQ(layout->displacements.size(), 1u);
  EXPECT_EQ(layout->displacements[0].d1, 1u);
  EXPECT_EQ(layout->displacements[0].d2, 0u);
}

TEST(PerfectHash, NoLayoutForNoKeysOrDuplicates) {
  EXPECT_FALSE(perfect_hash::build_layout({}));
  // Equal keys hash alike under any hash key and displacement, so no search can give them separate
  // slots.
  const std::vector<std::string_view> duplicates{"/a", "/b", "/a"};
  EXPECT_FALSE(perfect_hash::build_layout(duplicates, 20));
}

}  // namespace
}  // namespace peltovarine
