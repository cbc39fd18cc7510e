// The Windows executable's resources, read back from the compiled .res file and checked value by
// value. The .res format and the version block are parsed here by hand, so that the check does not
// trust the tool that wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/icons/ico_reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The numbers Windows predefines for resource types, followed by the language id for US English
// (0x0409).
constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;
constexpr std::uint16_t kEnglishUs = 1033;

// Binary mode keeps line-ending translation from altering the bytes. A missing file throws, while
// an empty one gives an empty vector.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Low byte first: 34 12 reads as 0x1234. The bounds check also rejects a lone last byte, and since
// the other readers go through here, a truncated file ends in an exception.
std::uint16_t le16(View b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("read past the end at " + std::to_string(at));
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Low half first, each half checked by le16: BD 04 EF FE reads as 0xFEEF04BD.
std::uint32_t le32(View b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{le16(b, at + 2)} << 16);
}

// Rounds up to a multiple of four and leaves multiples alone: 5 gives 8, 8 gives 8.
std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// Testing `at` first keeps the subtraction from wrapping, and subtracting avoids an overflow that
// `at + size` could have. The result is a view into b, not a copy.
View sub(View b, std::size_t at, std::size_t size) {
  if (at > b.size() || size > b.size() - at) throw std::out_of_range("block past the end");
  return b.subspan(at, size);
}

// A null-terminated UTF-16 text starting at `at`; `at` is moved past the terminator. The texts
// here are all ASCII; anything else is kept visible as '?'.
std::string utf16z(View b, std::size_t& at) {
  std::string text;
  // A text without a terminator runs into le16's bounds check and throws.
  for (std::uint16_t c; (c = le16(b, at)) != 0; at += 2) text += c < 0x80 ? char(c) : '?';
  at += 2;
  return text;
}

// A resource type or name: a number or a text.
using ResId = std::variant<std::uint16_t, std::string>;

// Texts are quoted so that a resource named by the text "1" can't be mistaken for one numbered 1
// when the names are compared.
std::string show(const ResId& id) {
  if (const auto* n = std::get_if<std::uint16_t>(&id)) return std::to_string(*n);
  return '"' + std::get<std::string>(id) + '"';
}

// A first unit of 0xFFFF says that a number follows: FF FF 18 00 is 24 and takes four bytes. Any
// other first unit is already the first character of a text, so nothing is skipped before reading
// it.
ResId read_id(View b, std::size_t& at) {
  if (le16(b, at) == 0xFFFF) {
    const auto n = le16(b, at + 2);
    at += 4;
    return n;
  }
  return utf16z(b, at);
}

struct Resource {
  ResId type, name;
  std::uint16_t language;
  // Points into the buffer given to read_res, so that buffer must outlive the resource and stay
  // unchanged.
  View data;
};

// A .res file: a null resource, then one header and its data per resource, all on 32-bit
// boundaries.
std::vector<Resource> read_res(View file) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  bool first = true;
  while (at < file.size()) {
    const std::uint32_t data_size = le32(file, at);
    const std::uint32_t header_size = le32(file, at + 4);
    std::size_t field = at + 8;
    // Braced initialisers are evaluated left to right, which this relies on: the type comes before
    // the name in the file, and each read moves `field` on.
    Resource r{read_id(file, field), read_id(file, field), 0, {}};
    field = align4(field);
    // After the aligned ids come 16 fixed bytes, with the language 6 bytes in. With two numeric
    // ids the header is 8 + 4 + 4 + 16 = 32 bytes. A mismatch means the ids were misread, so
    // parsing stops here.
    if (field + 16 != at + header_size) throw std::runtime_error("header size does not add up");
    r.language = le16(file, field + 6);
    r.data = sub(file, at + header_size, data_size);
    // The leading null resource is checked and then dropped; callers see only real resources.
    if (first) {
      if (data_size != 0 || r.type != ResId{std::uint16_t{0}} || r.name != ResId{std::uint16_t{0}})
        throw std::runtime_error("the file does not start with the null resource");
      first = false;
    } else {
      resources.push_back(r);
    }
    // data_size leaves out the padding. A 32-byte header with 5 bytes of data at offset 0 ends at
    // 37, so the next header starts at 40. If the file ends without that padding, `at` passes its
    // size and the loop stops.
    at = align4(at + header_size + data_size);
  }
  return resources;
}

// One node of a version block: key, type (1 text, 0 binary), value and children.
struct VersionNode {
  std::string key;
  std::uint16_t type = 0;
  // A view into the version block, with the same lifetime limit as Resource::data.
  View value;
  std::vector<VersionNode> children;

  // Returns the first match, owned by this node. A missing key throws, so a test stops with the
  // name of the node it lacked.
  const VersionNode& child(const std::string& wanted) const {
    for (const auto& c : children)
      if (c.key == wanted) return c;
    throw std::runtime_error("no node " + wanted + " under " + key);
  }
  // Stops at the first null, since the stored value includes its terminator, and ignores an odd
  // last byte.
  std::string text() const {
    std::string s;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
      const auto c = le16(value, i);
      if (c == 0) break;
      s += c < 0x80 ? char(c) : '?';
    }
    return s;
  }
};

// Offsets are relative to the start of the resource data, which is where alignment counts from.
VersionNode read_version_node(View block, std::size_t at) {
  // The length is in bytes and covers the header, key, value and children, so `end` bounds
  // everything below this node.
  const std::size_t end = at + le16(block, at);
  const std::uint16_t value_length = le16(block, at + 2);
  VersionNode node;
  node.type = le16(block, at + 4);
  std::size_t pos = at + 6;
  node.key = utf16z(block, pos);
  pos = align4(pos);
  // The value length counts 16-bit units for text but bytes for binary. "0.1.0" with its
  // terminator has length 6 and takes 12 bytes; the 52-byte fixed part has length 52.
  const std::size_t value_bytes = node.type == 1 ? value_length * std::size_t{2} : value_length;
  node.value = sub(block, pos, value_bytes);
  pos = align4(pos + value_bytes);
  while (pos < end) {
    // The whole block is passed down, not a slice, so that offsets stay relative to its start and
    // align4 gives the right padding.
    node.children.push_back(read_version_node(block, pos));
    // Steps by the child's own length. A child with length zero can't stall the loop, because its
    // call finds its position past its end and throws.
    pos = align4(pos + le16(block, pos));
  }
  // Both sides are aligned because a node's length may leave out the final padding: a node ending
  // at 50 leaves pos at 52, which is accepted. Children that overrun their parent are rejected.
  if (pos != align4(end) || end > block.size()) throw std::runtime_error("bad node " + node.key);
  return node;
}

// Just enough XML for a manifest: a declaration, comments, elements with quoted attributes, and
// text that must be blank.
struct XmlElement {
  std::string name;
  // Sorted by key, so comparisons don't depend on the order in which attributes were written.
  std::map<std::string, std::string> attributes;
  std::vector<XmlElement> children;
};

// A recursive descent reader. Every parsing method starts at i_ and leaves it just past what it
// consumed; anything unexpected throws through fail(), so no partial tree is returned.
class XmlReader {
 public:
  explicit XmlReader(std::string text) : s_(std::move(text)) {}

  XmlElement document() {
    skip_misc();
    XmlElement root = element();
    skip_misc();
    if (i_ != s_.size()) fail("content after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("manifest XML at " + std::to_string(i_) + ": " + what);
  }
  void blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // At the end of the text this compares an empty piece and gives false, so callers need no
  // separate end check. i_ must not exceed the size, or compare throws.
  bool at(std::string_view token) const { return s_.compare(i_, token.size(), token) == 0; }
  void skip_past(std::string_view token) {
    const auto found = s_.find(token, i_);
    if (found == std::string::npos) fail("unterminated " + std::string(token));
    i_ = found + token.size();
  }
  void skip_misc() {
    // Loops because blanks, declarations and comments may follow each other in any order; it
    // returns at the first thing that is none of them.
    for (;;) {
      blanks();
      if (at("<?"))
        skip_past("?>");
      else if (at("<!--"))
        skip_past("-->");
      else
        return;
    }
  }
  std::string name() {
    const std::size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) ||
                              std::string_view(":_-.").find(s_[i_]) != std::string_view::npos))
      ++i_;
    if (i_ == start) fail("name expected");
    return s_.substr(start, i_ - start);
  }
  XmlElement element() {
    if (!at("<")) fail("element expected");
    ++i_;
    XmlElement e{name(), {}, {}};
    for (;;) {
      blanks();
      // A self-closed element returns at once; after a plain ">" the content loop below takes
      // over.
      if (at("/>")) {
        i_ += 2;
        return e;
      }
      if (at(">")) {
        ++i_;
        break;
      }
      std::string key = name();
      blanks();
      if (!at("=")) fail("= expected");
      ++i_;
      blanks();
      // At the end of the text a null stands in for the quote, so the next check fails with a
      // message and nothing is read past the end.
      const char quote = i_ < s_.size() ? s_[i_] : '\0';
      if (quote != '"' && quote != '\'') fail("quoted value expected");
      // Steps over the opening quote, then looks for the same kind of quote, so a value in double
      // quotes may hold single ones. The value is kept as written, with no entities expanded.
      const auto close = s_.find(quote, ++i_);
      if (close == std::string::npos) fail("unterminated value");
      // emplace leaves an existing key untouched and reports false, which exposes a repeated
      // attribute.
      if (!e.attributes.emplace(key, s_.substr(i_, close - i_)).second) fail("repeated " + key);
      i_ = close + 1;
    }
    for (;;) {
      skip_misc();
      // Must come before the test for "<", which a closing tag would also pass and then be read as
      // a child.
      if (at("</")) {
        i_ += 2;
        if (name() != e.name) fail("mismatched end of " + e.name);
        blanks();
        if (!at(">")) fail("> expected");
        ++i_;
        return e;
      }
      // skip_misc has already taken blanks and comments, so whatever is left that doesn't open a
      // tag is real text.
      if (!at("<")) fail("text inside " + e.name);
      e.children.push_back(element());
    }
  }

  std::string s_;
  std::size_t i_ = 0;
};

void print(const std::string& line) {
  std::cout << "  read: " << line << '\n';
}

// Always eight digits, so a 16-bit value is padded: 0x04B0 prints as 0x000004B0. The ten
// characters and the terminator fit the buffer.
std::string hex(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

class WindowsResources : public testing::Test {
 protected:
  // Skipping here also keeps the test bodies from running, so without a compiled .res file they
  // are reported as skipped, not failed.
  void SetUp() override {
#ifndef WINDOWS_RES
    GTEST_SKIP() << "x86_64-w64-mingw32-windres was not found when the build was configured "
                    "(Debian package binutils-mingw-w64-x86-64): the resources were not compiled";
#else
    file_ = read_file(WINDOWS_RES);
    resources_ = read_res(file_);
#endif
  }

  // Matches numeric ids only and ignores the language, returning the first hit. A missing resource
  // throws, which fails the calling test.
  const Resource& find(std::uint16_t type, std::uint16_t name) const {
    for (const auto& r : resources_)
      if (r.type == ResId{type} && r.name == ResId{name}) return r;
    throw std::runtime_error("no resource of type " + std::to_string(type) + " named " +
                             std::to_string(name));
  }

  // Owns the bytes that resources_ points into; it must not be changed once resources_ is filled.
  Bytes file_;
  std::vector<Resource> resources_;
};

TEST_F(WindowsResources, HoldExactlyVersionIconsAndManifestInUsEnglish) {
  std::set<std::pair<std::string, std::string>> found;
  for (const auto& r : resources_) {
    print("type " + show(r.type) + " name " + show(r.name) + " language " +
          std::to_string(r.language) + ", " + std::to_string(r.data.size()) + " bytes");
    EXPECT_EQ(r.language, kEnglishUs) << show(r.type) << "/" << show(r.name);
    // The set would hide a second resource with the same type and name, so the result of the
    // insertion is checked as well.
    EXPECT_TRUE(found.emplace(show(r.type), show(r.name)).second) << "duplicate";
  }
  // Six icon images, the group that lists them, the version block and the manifest. Comparing
  // whole sets catches extra resources as well as missing ones.
  const std::set<std::pair<std::string, std::string>> expected = {
      {"3", "1"}, {"3", "2"},      {"3", "3"},  {"3", "4"},  {"3", "5"},
      {"3", "6"}, {"14", "32512"}, {"16", "1"}, {"24", "1"},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(WindowsResources, VersionBlockHoldsTheFixedPartStringsAndTranslation) {
  const VersionNode root = read_version_node(find(kRtVersion, 1).data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // Asserted because the table below reads 32-bit values up to offset 48, which needs exactly
  // these 52 bytes.
  ASSERT_EQ(root.value.size(), 52u) << "fixed part";

  struct Field {
    const char* name;
    std::size_t offset;
    std::uint32_t expected;
  };
  const Field fixed[] = {
      {"signature", 0, 0xFEEF04BD},
      {"structure version", 4, 0x00010000},
      {"file version high", 8, 0x00000001},
      {"file version low", 12, 0},
      {"product version high", 16, 0x00000001},
      {"product version low", 20, 0},
      {"flags mask", 24, 0x3F},
      {"flags", 28, 0},
      {"operating system (VOS_NT_WINDOWS32)", 32, 0x00040004},
      {"file type (VFT_APP)", 36, 1},
      {"file subtype", 40, 0},
      {"file date high", 44, 0},
      {"file date low", 48, 0},
  };
  for (const auto& f : fixed) {
    const std::uint32_t value = le32(root.value, f.offset);
    print(std::string(f.name) + " = " + hex(value));
    EXPECT_EQ(value, f.expected) << f.name;
  }

  std::set<std::string> top;
  for (const auto& c : root.children) top.insert(c.key);
  EXPECT_EQ(top, (std::set<std::string>{"StringFileInfo", "VarFileInfo"}));

  const auto& string_info = root.child("StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u) << "one string table";
  const auto& table = string_info.children.front();
  print("string table \"" + table.key + "\"");
  // The key spells out language and code page in hexadecimal, 0000 and 04b0, and has to agree with
  // the Translation pair checked at the end.
  EXPECT_EQ(table.key, "000004b0");

  std::map<std::string, std::string> strings;
  for (const auto& s : table.children) {
    print("\"" + s.key + "\" = \"" + s.text() + "\"");
    EXPECT_EQ(s.type, 1) << s.key << " is text";
    strings[s.key] = s.text();
  }
  // operator[] gives an empty string if the key is absent, which then fails the check below.
  const std::string copyright = strings["LegalCopyright"];
  EXPECT_TRUE(copyright.starts_with("PeltoVarine") && copyright.contains("Copyright")) << copyright;
  // Removed because it is checked only by its parts; the remaining strings are compared exactly.
  strings.erase("LegalCopyright");
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "peltovarine"}, {"FileDescription", "PeltoVarine"}, {"FileVersion", "0.1.0"},
      {"ProductName", "PeltoVarine"}, {"ProductVersion", "0.1.0"},
  };
  EXPECT_EQ(strings, expected);
  EXPECT_EQ(table.children.size(), 6u);

  const auto& var_info = root.child("VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  const auto& translation = var_info.children.front();
  EXPECT_EQ(translation.key, "Translation");
  EXPECT_EQ(translation.type, 0);
  ASSERT_EQ(translation.value.size(), 4u) << "one language and code page pair";
  const auto language = le16(translation.value, 0);
  const auto code_page = le16(translation.value, 2);
  print("translation language " + hex(language) + ", code page " + hex(code_page));
  EXPECT_EQ(language, 0x0000);
  EXPECT_EQ(code_page, 0x04B0);
}

TEST_F(WindowsResources, IconGroupHoldsTheSixImagesOfTheIconFileInOrder) {
  const Bytes ico = read_file(std::string(SOURCE_DIR) + "/icons/icon.ico");
  const auto images = peltovarine::icons::read_ico(ico);
  ASSERT_TRUE(images);

  const View group = find(kRtGroupIcon, 32512).data;
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(le16(group, 0), 0) << "reserved";
  EXPECT_EQ(le16(group, 2), 1) << "icon, not cursor";
  const std::size_t count = le16(group, 4);
  print("icon group 32512: " + std::to_string(count) + " images");
  // The expected order of the images, not sorted by size; the entries are compared by position.
  const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
  // This and the image count below are asserted because the loop indexes both lists with i.
  ASSERT_EQ(count, std::size(sizes));
  // A 6-byte header and 14 bytes per entry: six images make 90 bytes.
  ASSERT_EQ(group.size(), 6 + 14 * count) << "no bytes beyond the directory";
  ASSERT_EQ(images->size(), count);

  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 14 * i;
    // One byte can't hold 256, so the format stores that size as 0.
    const std::uint32_t width = group[at] == 0 ? 256 : group[at];
    const std::uint32_t height = group[at + 1] == 0 ? 256 : group[at + 1];
    const auto planes = le16(group, at + 4);
    const auto bits = le16(group, at + 6);
    const auto bytes = le32(group, at + 8);
    // In a resource the entry ends with the number of an RT_ICON resource, where an .ico file has
    // an offset to the image.
    const auto id = le16(group, at + 12);
    print("image " + std::to_string(i + 1) + ": " + std::to_string(width) + "x" +
          std::to_string(height) + ", " + std::to_string(bits) + " bits, " + std::to_string(bytes) +
          " bytes, RT_ICON " + std::to_string(id));
    const std::string what = "image " + std::to_string(i + 1);
    EXPECT_EQ(width, sizes[i]) << what;
    EXPECT_EQ(height, sizes[i]) << what;
    EXPECT_EQ(group[at + 2], 0) << what << ": colour count";
    EXPECT_EQ(planes, 1) << what;
    EXPECT_EQ(bits, 32) << what;
    EXPECT_EQ(id, i + 1) << what;

    // Throws if the group names an icon that isn't among the resources.
    const View data = find(kRtIcon, id).data;
    EXPECT_EQ(bytes, data.size()) << what;
    const View from_file = (*images)[i].data;
    // The four-iterator form also compares lengths, so a truncated image counts as different.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), from_file.begin(), from_file.end()))
        << what << " differs from icons/icon.ico";
    EXPECT_TRUE(peltovarine::icons::decode_png_rgba(data, sizes[i], sizes[i]))
        << what << " is not a " << sizes[i] << "x" << sizes[i] << " PNG";
  }
}

TEST_F(WindowsResources, ManifestDependsOnCommonControlsAndNothingElse) {
  const View data = find(kRtManifest, 1).data;
  const std::string text(data.begin(), data.end());
  std::cout << "  read: manifest 1:\n" << text;
  const XmlElement root = XmlReader(text).document();

  EXPECT_EQ(root.name, "assembly");
  // The reader treats xmlns as an ordinary attribute. Comparing the whole map rejects additional
  // attributes too.
  EXPECT_EQ(root.attributes,
            (std::map<std::string, std::string>{{"xmlns", "urn:schemas-microsoft-com:asm.v1"},
                                                {"manifestVersion", "1.0"}}));
  // One child and no more; asserted because front() on an empty vector is undefined. The same
  // holds for the nested levels below.
  ASSERT_EQ(root.children.size(), 1u) << "no execution level, DPI awareness or supported systems";
  const auto& dependency = root.children.front();
  EXPECT_EQ(dependency.name, "dependency");
  EXPECT_TRUE(dependency.attributes.empty());
  ASSERT_EQ(dependency.children.size(), 1u);
  const auto& dependent = dependency.children.front();
  EXPECT_EQ(dependent.name, "dependentAssembly");
  EXPECT_TRUE(dependent.attributes.empty());
  ASSERT_EQ(dependent.children.size(), 1u);
  const auto& identity = dependent.children.front();
  EXPECT_EQ(identity.name, "assemblyIdentity");
  EXPECT_TRUE(identity.children.empty());
  EXPECT_EQ(identity.attributes,
            (std::map<std::string, std::string>{{"type", "win32"},
                                                {"name", "Microsoft.Windows.Common-Controls"},
                                                {"version", "6.0.0.0"},
                                                {"processorArchitecture", "*"},
                                                {"publicKeyToken", "6595b64144ccf1df"},
                                                {"language", "*"}}));
}

}  // namespace
