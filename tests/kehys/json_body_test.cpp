// The strict body reader on its own: RFC 8259 syntax (JSONTestSuite), positions, and the walking
// primitives' trailing-comma and trailing-characters reports.
#include "kehys/json/json_body.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kehys {
namespace {

// Accepts a text only if one value can be walked and finish() then agrees that the text ends
// there; the first error is the one returned.
std::expected<void, JsonBodyError> read_whole(std::string_view text) {
  JsonBodyReader reader(text);
  if (auto value = reader.skip_value(); !value) return value;
  return reader.finish();
}

TEST(JsonBodyReader, AcceptsEveryWellFormedAndRefusesEveryMalformedSuiteFile) {
  const std::filesystem::path folder =
      std::filesystem::path(TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  int accepted = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Binary mode keeps the bytes as they are, which matters for files with odd line ends or
    // encodings.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto read = read_whole(text.str());  // i_ files: either way, but no crash
    if (name.starts_with("y_")) {
      EXPECT_TRUE(read.has_value()) << name << ": " << read.error();
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(read.has_value()) << name;
      ++refused;
    }
  }
  // Guards against an empty or incomplete folder, where the loop would pass without having checked
  // much.
  EXPECT_GT(accepted, 90);
  EXPECT_GT(refused, 180);
}

TEST(JsonBodyReader, ReportsLineAndColumn) {
  auto read = read_whole("[1,\n  2,\n  x]");
  ASSERT_FALSE(read.has_value());
  // Lines and columns count from 1: the x follows two spaces on the third line.
  EXPECT_EQ(read.error(), "expected value at line 3 column 3");
}

TEST(JsonBodyReader, ResolvesEscapesIntoUtf8) {
  JsonBodyReader reader(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  auto text = reader.read_string();
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonBodyReader, RefusesDeepNestingInsteadOfExhaustingTheStack) {
  // None of these brackets is closed, so the message also shows that the depth limit was hit
  // before the end of the text. A depth of 100 must still pass.
  auto read = read_whole(std::string(100000, '['));
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().starts_with("recursion limit exceeded"));
  EXPECT_TRUE(read_whole(std::string(100, '[') + std::string(100, ']')).has_value());
}

TEST(JsonBodyReader, ClosingAnArrayEarlyTellsTrailingCommaFromTrailingCharacters) {
  struct Case {
    const char* text;
    const char* prefix;
  };
  for (auto [text, prefix] :
       {Case{"[1]", ""}, Case{"[1 ,]", "trailing comma"}, Case{"[1,2]", "trailing characters"},
        Case{"[1 2]", "trailing characters"}}) {
    SCOPED_TRACE(text);
    JsonBodyReader reader(text);
    ASSERT_EQ(reader.peek(), '[');
    reader.bump();
    ASSERT_TRUE(reader.next_element(true).value());
    ASSERT_TRUE(reader.skip_value().has_value());
    // Called after one element. A comma with `]` behind it is a trailing comma; another element,
    // with or without a comma, counts as trailing characters.
    auto closed = reader.end_array();
    // An empty prefix marks the row that must succeed. It needs its own branch, as starts_with("")
    // holds for any message.
    if (*prefix == '\0') {
      EXPECT_TRUE(closed.has_value());
    } else {
      ASSERT_FALSE(closed.has_value());
      EXPECT_TRUE(closed.error().starts_with(prefix)) << closed.error();
    }
  }
}

}  // namespace
}  // namespace kehys
