// The account records' four JSON conversions: argument reader, body reader, body writer and page
// writer, with their exact messages.
#include "src/service/account_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace peltovarine::service {
namespace {

using Outcome = std::expected<std::string, std::string>;  // the record re-written, or the message

// The input is parsed before the reader sees it, so it has to be well-formed JSON: a syntax error
// would throw out of parse instead of becoming an Outcome. A record that was read is compared
// through write_record_body, so a row checks the reader and the writer together.
template <class Record>
Outcome from_argument(const char* json) {
  auto record = read_record_argument<Record>(kehys::Json::parse(json));
  if (!record) return std::unexpected(record.error().message);
  return write_record_body(*record);
}

// Here the raw text goes to the reader, so syntax errors come back as messages too. The error is
// already a string, and it still carries the position that strip_position removes later.
template <class Record>
Outcome from_body(std::string_view body) {
  auto record = read_record_body<Record>(body);
  if (!record) return std::unexpected(record.error());
  return write_record_body(*record);
}

// The std::function lets one table mix readers of different record types. `expected` compares by
// side as well as by text: a success never equals a refusal, even with the same string.
struct Case {
  const char* input;
  std::function<Outcome(const char*)> read;
  Outcome expected;
};

const auto login = from_argument<LoginPayload>;
const auto reg = from_argument<RegisterPayload>;
const auto forgot = from_argument<ForgotPasswordPayload>;
const auto reset = from_argument<ResetPasswordPayload>;

// A bare string in a table row becomes the success side of Outcome, so refusals have to be wrapped
// to land on the error side.
Outcome fails(std::string message) {
  return std::unexpected(std::move(message));
}

TEST(ArgumentReader, ReadsOrRefusesWithTheExactMessage) {
  // In the first row `password` leads the input but `email` leads the output, and `remember` is
  // gone. Key matching is case-sensitive, so `Email` leaves `email` missing, while empty strings
  // are accepted as values. Array lengths fail in two ways: for two fields, one item gives
  // "invalid length 1" with the struct's name, but three items give "invalid length 3, expected
  // fewer elements in array".
  const std::vector<Case> cases = {
      // Objects: unknown keys skipped, only the record's fields written, in field order.
      {R"({"password":"pw","email":"a@b","remember":true})", login,
       R"({"email":"a@b","password":"pw"})"},
      {R"({})", login, fails("missing field `email`")},
      {R"({"email":"a@b"})", login, fails("missing field `password`")},
      {R"({"Email":"a@b","password":"pw"})", login, fails("missing field `email`")},
      {R"({"email":null,"password":"pw"})", login, fails("invalid type: null, expected a string")},
      {R"({"email":"","password":""})", login, R"({"email":"","password":""})"},
      {R"({"code":123456,"email":"a","password":"p","password_confirmation":"p"})", reset,
       fails("invalid type: integer `123456`, expected a string")},
      {R"({"email":"a","name":"n","password":"p","password_confirmation":"q","terms":1})", reg,
       fails("invalid type: integer `1`, expected a boolean")},
      {R"({"email":"a","name":"n","password":"p","password_confirmation":"q","terms":false})", reg,
       R"({"email":"a","name":"n","password":"p","password_confirmation":"q","terms":false})"},
      // Keys are visited in ascending order: "email" before "terms"; types before missing fields.
      {R"({"terms":"yes","email":5,"name":"n","password":"p","password_confirmation":"p"})", reg,
       fails("invalid type: integer `5`, expected a string")},
      {R"({"terms":"yes","email":"a","password":"p","password_confirmation":"p"})", reg,
       fails("invalid type: string \"yes\", expected a boolean")},
      // Value descriptions.
      {R"({"email":-7,"password":"p"})", login,
       fails("invalid type: integer `-7`, expected a string")},
      {R"({"email":1.5,"password":"p"})", login,
       fails("invalid type: floating point `1.5`, expected a string")},
      {R"({"email":1e2,"password":"p"})", login,
       fails("invalid type: floating point `100.0`, expected a string")},
      {R"({"email":true,"password":"p"})", login,
       fails("invalid type: boolean `true`, expected a string")},
      {R"({"email":[],"password":"p"})", login, fails("invalid type: sequence, expected a string")},
      {R"({"email":{},"password":"p"})", login, fails("invalid type: map, expected a string")},
      {R"({"email":"a","name":"n","password":"p","password_confirmation":"p","terms":"q\"\\\n\u0001"})",
       reg, fails(R"(invalid type: string "q\"\\\n\u0001", expected a boolean)")},
      // Other values.
      {"null", login, fails("invalid type: null, expected struct LoginPayload")},
      {"true", login, fails("invalid type: boolean `true`, expected struct LoginPayload")},
      {R"("a@b")", forgot,
       fails(R"(invalid type: string "a@b", expected struct ForgotPasswordPayload)")},
      {"5", reset, fails("invalid type: integer `5`, expected struct ResetPasswordPayload")},
      // Arrays: fields in field order.
      {"[]", login, fails("invalid length 0, expected struct LoginPayload with 2 elements")},
      {R"(["a"])", login, fails("invalid length 1, expected struct LoginPayload with 2 elements")},
      {R"(["a","b","c"])", login, fails("invalid length 3, expected fewer elements in array")},
      {R"(["a","b"])", login, R"({"email":"a","password":"b"})"},
      {R"([5])", forgot, fails("invalid type: integer `5`, expected a string")},
      {"[]", forgot,
       fails("invalid length 0, expected struct ForgotPasswordPayload with 1 element")},
      {R"(["a","n","p","q"])", reg,
       fails("invalid length 4, expected struct RegisterPayload with 5 elements")},
      {R"(["a","n","p","q",true])", reg,
       R"({"email":"a","name":"n","password":"p","password_confirmation":"q","terms":true})"},
      {R"(["c","a","p"])", reset,
       fails("invalid length 3, expected struct ResetPasswordPayload with 4 elements")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // EXPECT rather than ASSERT, so one failing row does not hide those after it; the trace above
    // tells which input failed, since the rows share this line.
    EXPECT_EQ(c.read(c.input), c.expected);
  }
}

// A const char* becomes a string_view that ends at the first zero byte, so a body containing one
// cannot go through these three whole; the file-based test calls from_body with a std::string
// instead.
const auto handoff = [](const char* body) { return from_body<HandoffResponse>(body); };
const auto notice = [](const char* body) { return from_body<MessageResponse>(body); };
const auto laravel = [](const char* body) { return from_body<LaravelErrorResponse>(body); };

// Body messages end with a position; the table gives the message before it.
Outcome strip_position(const Outcome& outcome) {
  if (outcome) return outcome;
  static const std::regex position(R"( at line \d+ column \d+$)");
  EXPECT_TRUE(std::regex_search(outcome.error(), position)) << outcome.error();
  return std::unexpected(std::regex_replace(outcome.error(), position, ""));
}

TEST(BodyReader, ReadsOrRefusesWithTheExactMessage) {
  // An array with one item too many stops at "trailing characters" here, not at a length as in the
  // argument table. A repeated record field is refused, but inside the `errors` map a repeated key
  // is allowed and the last list wins, so `email` ends as ["b","c"]. LaravelErrorResponse treats a
  // missing field like null and writes null for both, whereas HandoffResponse refuses a missing
  // field. A newline after the value is fine; a second value is not.
  const std::vector<Case> cases = {
      {R"({"message":"m","extra":{"a":[1,{"b":null}]},"handoff_url":"u","expires_at":"t"})",
       handoff, R"({"expires_at":"t","handoff_url":"u","message":"m"})"},
      {R"({"expires_at":"t","handoff_url":"u"})", handoff, fails("missing field `message`")},
      {R"({"expires_at":5,"handoff_url":"u","message":"m"})", handoff,
       fails("invalid type: integer `5`, expected a string")},
      {"{\"expires_at\":\"t\",\"handoff_url\":\"u\",\"message\":\"m\"}\n", handoff,
       R"({"expires_at":"t","handoff_url":"u","message":"m"})"},
      {R"({"expires_at":"t","handoff_url":"u","message":"m"}{})", handoff,
       fails("trailing characters")},
      {R"({"message":"a","message":"b"})", notice, fails("duplicate field `message`")},
      {R"({"message":"a\u00e9\ud83d\ude00\/"})", notice,
       "{\"message\":\"a\xC3\xA9\xF0\x9F\x98\x80/\"}"},
      {R"(["t","u","m"])", handoff, R"({"expires_at":"t","handoff_url":"u","message":"m"})"},
      {R"(["t","u"])", handoff,
       fails("invalid length 2, expected struct HandoffResponse with 3 elements")},
      {R"(["t","u","m",])", handoff, fails("trailing comma")},
      {R"(["t","u","m","x"])", handoff, fails("trailing characters")},
      {R"("text")", handoff,
       fails(R"(invalid type: string "text", expected struct HandoffResponse)")},
      {"1.25", notice,
       fails("invalid type: floating point `1.25`, expected struct MessageResponse")},
      {"-3", notice, fails("invalid type: integer `-3`, expected struct MessageResponse")},
      {"null", notice, fails("invalid type: null, expected struct MessageResponse")},
      {"false", notice, fails("invalid type: boolean `false`, expected struct MessageResponse")},
      {R"({"message":["m"]})", notice, fails("invalid type: sequence, expected a string")},
      // The error body.
      {R"({"message":"Invalid.","errors":{"email":["one","two"]}})", laravel,
       R"({"errors":{"email":["one","two"]},"message":"Invalid."})"},
      {R"({"message":"m","errors":null})", laravel, R"({"errors":null,"message":"m"})"},
      {R"({"message":"m"})", laravel, R"({"errors":null,"message":"m"})"},
      {R"({"message":null})", laravel, R"({"errors":null,"message":null})"},
      {R"({"message":"m","errors":{}})", laravel, R"({"errors":{},"message":"m"})"},
      {R"({"errors":{"email":[]}})", laravel, R"({"errors":{"email":[]},"message":null})"},
      {R"({"errors":{"email":["a"],"email":["b","c"]}})", laravel,
       R"({"errors":{"email":["b","c"]},"message":null})"},
      {R"({"message":"lost","errors":{"email":"one"}})", laravel,
       fails(R"(invalid type: string "one", expected a sequence)")},
      {R"({"errors":{"email":[1]}})", laravel,
       fails("invalid type: integer `1`, expected a string")},
      {R"({"errors":{"email":null}})", laravel, fails("invalid type: null, expected a sequence")},
      {R"({"errors":["a"]})", laravel, fails("invalid type: sequence, expected a map")},
      {R"({"message":5})", laravel, fails("invalid type: integer `5`, expected a string")},
      {R"([null,"text"])", laravel, R"({"errors":null,"message":"text"})"},
      {"[]", laravel,
       fails("invalid length 0, expected struct LaravelErrorResponse with 2 elements")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(strip_position(c.read(c.input)), c.expected);
  }
}

TEST(BodyReader, RefusesMalformedTextWithAPosition) {
  // Two bodies put the mistake under the unknown key `x`: its value is skipped, yet `[1,]` and
  // `01` must still be refused. Others concern characters rather than structure: a raw control
  // character, \xC3 followed by a byte that cannot continue it, a lone surrogate escape and a
  // leading byte order mark.
  for (const char* body :
       {"", "   ", "{", R"({"message":"m",})", R"({"message":"m" "x":1})", R"({"message":'m'})",
        R"({"x":[1,],"message":"m"})", "[\"m\"", "{\"message\":\"\x01\"}",
        "{\"message\":\"\xC3\x28\"}", R"({"message":"\ud800"})", R"({"x":01,"message":"m"})",
        "\xEF\xBB\xBF{\"message\":\"m\"}"}) {
    SCOPED_TRACE(body);
    auto read = notice(body);
    // error() may only be read when there is no value, so a failure here has to end the test
    // rather than go on.
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(std::regex_search(read.error(), std::regex(R"( at line \d+ column \d+$)")));
  }
  // Positions count from 1. In the second line two spaces, the nine characters of `"message"`, the
  // colon and a space fill columns 1 to 13, so the 5 stands in column 14.
  auto read = notice("{\n  \"message\": 5\n}");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid type: integer `5`, expected a string at line 2 column 14");
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every well-formed text is read or refused for its shape, never for its syntax; every
// malformed one is refused; nothing crashes.
TEST(BodyReader, JsonTestSuite) {
  const std::filesystem::path folder =
      std::filesystem::path(TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  // "trailing characters" counts as shape because an array longer than the record ends that way,
  // as ["t","u","m","x"] does for HandoffResponse. "trailing comma" is left out, so that message
  // on a well-formed file fails the test.
  const std::regex shape_message(
      R"(^(invalid type: |invalid length |missing field |duplicate field |trailing characters))");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::string text = file_text(entry.path());
    ++files;
    for (const auto& read : {from_body<HandoffResponse>(text), from_body<MessageResponse>(text),
                             from_body<LaravelErrorResponse>(text)}) {
      // Files with neither prefix carry no expectation about the result; running them only shows
      // that the readers return.
      if (name.starts_with("n_")) {
        EXPECT_FALSE(read.has_value()) << name;
      } else if (name.starts_with("y_") && !read) {
        EXPECT_TRUE(std::regex_search(read.error(), shape_message)) << name << ": " << read.error();
      }
    }
  }
  // Keeps the test from passing on an empty or half-filled folder, where the loop would check
  // little or nothing.
  EXPECT_GT(files, 300);
}

TEST(BodyWriter, WritesCompactJsonWithMinimalEscaping) {
  EXPECT_EQ(write_record_body(ForgotPasswordPayload{"a@b.example"}), R"({"email":"a@b.example"})");
  EXPECT_EQ(write_record_body(LoginPayload{"line\nbreak \"quoted\" \xC3\xA9 a/b", "\\\t\x01\x7F"}),
            "{\"email\":\"line\\nbreak \\\"quoted\\\" \xC3\xA9 a/b\","
            "\"password\":\"\\\\\\t\\u0001\x7F\"}");
  // Records are filled by position and the strings share a type: reordering those fields in the
  // struct would still compile and put the values under other names.
  EXPECT_EQ(write_record_body(RegisterPayload{"e", "n", "p", "q", false}),
            R"({"email":"e","name":"n","password":"p","password_confirmation":"q","terms":false})");
  EXPECT_EQ(write_record_body(ResetPasswordPayload{"123456", "e", "p", "q"}),
            R"({"code":"123456","email":"e","password":"p","password_confirmation":"q"})");
}

TEST(PageWriter, WritesTheSuccessRecordsInFieldOrder) {
  // The page writer returns a JSON value, not text, so the backspace is escaped by dump() and not
  // by the writer.
  EXPECT_EQ(write_record_page(HandoffResponse{"t", "u\b", "m"}).dump(),
            R"({"expires_at":"t","handoff_url":"u\b","message":"m"})");
  EXPECT_EQ(write_record_page(MessageResponse{"Code sent."}).dump(), R"({"message":"Code sent."})");
}

}  // namespace
}  // namespace peltovarine::service
