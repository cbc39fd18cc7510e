// The byte-array reader and writer against nlohmann: the JSONTestSuite files and the cases around
// byte arrays (where a run stops being one, nesting, malformed runs), then the writer's binaries
// and its strings.
#include "kehys/json/json_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kehys/json/json_text.hpp"
#include "support/json_oracle.hpp"

namespace kehys {
namespace {

using test_support::nlohmann_text;
using test_support::same_as_nlohmann;
using test_support::written;

// Items 0, 1, ..., 255, 0, ... so that one, two and three digits all occur.
std::string byte_items(std::size_t count, std::string_view separator = ",") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += std::to_string(i % 256);
  }
  return text;
}

std::string byte_array(std::size_t count) {
  return "[" + byte_items(count) + "]";
}

// An object of a few thousand keys, some repeated far from where they first stood.
std::string many_keys() {
  std::string text = "{";
  for (int i = 0; i < 3000; ++i)
    text += "\"k" + std::to_string(i % 2500) + "\":" + std::to_string(i) + ",";
  return text + R"("bytes":)" + byte_array(64) + "}";
}

std::size_t binaries_in(const Json& value) {
  if (value.is_binary()) return 1;
  std::size_t count = 0;
  if (value.is_structured())
    for (const auto& item : value) count += binaries_in(item);
  return count;
}

// Both accept or both refuse; when they accept, the values and the written texts agree.
void expect_agreement(const std::string& text) {
  const auto ours = parse_arguments(text);
  const Json theirs = Json::parse(text, nullptr, false);
  ASSERT_EQ(ours.has_value(), !theirs.is_discarded());
  if (!ours) return;
  EXPECT_TRUE(same_as_nlohmann(*ours, theirs)) << written(*ours);
  EXPECT_EQ(written(*ours), nlohmann_text(theirs));
}

TEST(ParseArguments, AgreesWithNlohmannOnEverySuiteFile) {
  const std::filesystem::path folder =
      std::filesystem::path(TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    expect_agreement(text.str());
  }
}

TEST(ParseArguments, AgreesWithNlohmannAroundByteArrays) {
  const std::string bytes = byte_items(100);
  struct Case {
    std::string text;
    bool accepted;
    std::size_t binaries;
  };
  const Case cases[] = {
      // The threshold, and runs broken by an item that is no byte.
      {byte_array(kMinBinaryArrayItems), true, 1},
      {byte_array(kMinBinaryArrayItems - 1), true, 0},
      {byte_array(1000), true, 1},
      {"[]", true, 0},
      {"[ \n]", true, 0},
      {"[" + bytes + ",256]", true, 0},
      {"[" + bytes + ",2555]", true, 0},
      {"[" + bytes + ",-1]", true, 0},
      {"[" + bytes + ",-0]", true, 0},
      {"[" + bytes + ",1.0]", true, 0},
      {"[" + bytes + ",1e0]", true, 0},
      {"[" + bytes + ",1E2]", true, 0},
      {"[" + bytes + ",\"1\"]", true, 0},
      {"[" + bytes + ",null]", true, 0},
      {"[" + bytes + ",[1]]", true, 0},
      {"[256," + bytes + "]", true, 0},
      {"[" + bytes + ",[" + bytes + "]," + bytes + "]", true, 1},
      {" [ " + byte_items(100, " ,\n\t") + "\r] ", true, 1},
      // Nested in objects and arrays, and a key repeated over a byte array.
      {R"({"a":)" + byte_array(64) + R"(,"b":[)" + byte_array(64) + R"(,{"c":)" + byte_array(64) +
           R"(}],"d":[1,2]})",
       true, 3},
      {"[" + byte_array(64) + "," + byte_array(64) + "]", true, 2},
      {R"({"a":)" + byte_array(64) + R"(,"a":{"x":1}})", true, 0},
      {R"({"a":{"x":1},"a":)" + byte_array(64) + "}", true, 1},
      // Many keys, repeated far apart: each found where it first stood.
      {many_keys(), true, 1},
      // Malformed runs, each broken in a different place.
      {"[" + bytes + ",]", false, 0},
      {"[" + bytes + ",", false, 0},
      {"[" + bytes, false, 0},
      {"[" + bytes + " ", false, 0},
      {"[" + bytes + " 7]", false, 0},
      {"[" + bytes + ",01]", false, 0},
      {"[01," + bytes + "]", false, 0},
      {"[" + bytes + ",1.]", false, 0},
      {"[" + bytes + ",-]", false, 0},
      {"[" + bytes + "}", false, 0},
      {"[" + bytes + "]]", false, 0},
      {"[," + bytes + "]", false, 0},
      // nlohmann takes a NUL byte between tokens for the end of the text.
      {byte_array(64) + std::string(1, '\0') + "not JSON", true, 1},
      {"[1" + std::string(1, '\0') + "]", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    expect_agreement(c.text);
    const auto ours = parse_arguments(c.text);
    ASSERT_EQ(ours.has_value(), c.accepted);
    if (ours) {
      EXPECT_EQ(binaries_in(*ours), c.binaries);
    }
  }
}

TEST(ParseArguments, AgreesWithNlohmannOnStringsNumbersAndLiterals) {
  const char* const texts[] = {
      // Surrogate pairs: whole, lone halves, a half with something else after it.
      R"("\ud83d\ude00")", R"("\uD83D\uDE00")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")",
      R"("\ud83dx")", R"("\ud83d\")", R"("\u00e9\u0000\u001f")", R"("\u12")", R"("\x")",
      // UTF-8: the edges of each well-formed range, overlong forms, surrogates, truncation.
      "\"\xC2\x80\xDF\xBF\"", "\"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\"",
      "\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x9F\xBF\"",
      "\"\xED\xA0\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"\x80\"", "\"\xC3\"", "\"\xE2\x82\"", "\"a\xE2\x82", "\"\x7F\"", "\"a\tb\"", "\"a",
      // Numbers at the edges of their types.
      "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "-0", "-0.0", "0.1", "1E+2", "1e400", "-1e400", "1e-400", "4.9e-324",
      "2.2250738585072011e-308", "123456789012345678901234567890", "01", "-", "1.", "1e", "1e+",
      ".5", "+1", "0x10",
      // Literals, whitespace, empty texts and byte order marks.
      "true", "false", "null", "tru", "nul", "truex", "[true,false,null]", "", " ", "\f1", "1\v",
      "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF", "\xEF\xBB[1]", " \xEF\xBB\xBF[1]",
      // Objects: repeated keys, missing parts.
      R"({"a":1,"b":2,"a":3})", R"({"a":{"b":1},"a":{"c":2}})", R"({"a":[1],"a":[]})", R"({"a" 1})",
      R"({"a":1,})", R"({1:1})", R"({"a":1)", R"({})"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    expect_agreement(text);
  }
}

TEST(ParseArguments, RepeatedKeyKeepsItsFirstPlaceAndTakesTheLastValue) {
  const auto value = parse_arguments(R"({"a":{"x":1},"b":2,"a":[3]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(written(*value), R"({"a":[3],"b":2})");
}

TEST(ParseArguments, ReadsAnyDepthWithoutRecursion) {
  constexpr std::size_t depth = 200000;
  std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  auto value = parse_arguments(arrays);
  ASSERT_TRUE(value);
  EXPECT_EQ(written(*value), arrays);

  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(depth, '}');
  value = parse_arguments(objects);
  ASSERT_TRUE(value);
  EXPECT_EQ(written(*value), objects);

  EXPECT_FALSE(parse_arguments(std::string(depth, '[')));
}

TEST(WriteJson, WritesBinariesAsArraysOfTheirBytesAnywhere) {
  const Json value = {{"a", Json::binary({0, 9, 10, 99, 100, 255})},
                      {"b", {Json::binary({}), {{"c", Json::binary({7})}}, Json::array()}},
                      {"d", Json::object()}};
  std::string out = "x";
  write_json(out, value);
  EXPECT_EQ(out, R"(x{"a":[0,9,10,99,100,255],"b":[[],{"c":[7]},[]],"d":{}})");
  EXPECT_EQ(written(Json::binary({})), "[]");
}

TEST(WriteJson, WritesEveryByteAsNlohmannWritesItsNumber) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  const std::string text = written(Json::binary(bytes));
  EXPECT_EQ(text, Json(bytes).dump());
  EXPECT_EQ(byte_array_text_size(bytes), text.size());
  EXPECT_EQ(byte_array_text_size({}), 2u);
}

TEST(WriteJson, WritesScalarsStringsAndKeysAsNlohmannDoes) {
  // Invalid UTF-8 of every kind (nlohmann replaces it with U+FFFD), escapes, kept UTF-8.
  const std::string strings[] = {"plain",
                                 "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
                                 "q\"b\\s/\b\f\n\r\t",
                                 std::string(1, '\0'),
                                 "\x01\x1F\x7F",
                                 "\x80",
                                 "a\xC3",
                                 "\xE2\x82",
                                 "\xE2\x82x",
                                 "\xC0\x80",
                                 "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80",
                                 "\xFF\xFE",
                                 "\xF0\x9F\x98"};
  Json values = Json::array();
  for (const auto& s : strings) values.push_back({{s, s}});
  for (const Json& scalar :
       {Json(nullptr), Json(true), Json(false), Json(0), Json(-0.0), Json(1.5), Json(1e300),
        Json(-7), Json(18446744073709551615u), Json(std::numeric_limits<std::int64_t>::min()),
        Json(0.1), Json(std::numeric_limits<double>::infinity())})
    values.push_back(scalar);
  EXPECT_EQ(written(values), nlohmann_text(values));
}

TEST(ByteArrayReaders, TakeBinaryValuesAsByteArraysAndNameThemSequences) {
  EXPECT_EQ(read_bytes(Json::binary({1, 255})).value(), (std::vector<std::uint8_t>{1, 255}));
  EXPECT_EQ(describe_json_value(Json::binary({1})), "sequence");
}

}  // namespace
}  // namespace kehys
