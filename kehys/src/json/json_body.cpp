/*
 * Pull-style JSON reading over one text: callers ask for the next key, element or value, and each
 * call moves a shared position, pos_, forward through the text. Whitespace is dropped by peek(),
 * so methods that start with it may be called with blanks ahead, while read_number() and
 * read_literal() expect pos_ on their first character. Containers are walked in a fixed rhythm:
 * consume the bracket, call next_key() or next_element(), read the whole value, then call again
 * with first set to false. Grammar failures come back as std::expected errors whose line and
 * column are computed from pos_, which is why many branches step past the offending character
 * before calling fail().
 */
#include "kehys/json/json_body.hpp"

#include <charconv>
#include <cstdint>

#include "kehys/json/json_text.hpp"

namespace kehys {
namespace {

// Deep enough for any record; shallow enough that a hostile body cannot exhaust the stack.
constexpr int kMaxDepth = 128;

// These are the four blanks JSON allows. std::isspace would also accept vertical tab and form
// feed, and depends on the locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a character that is no hex digit, so callers must test the sign before using the
// value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which read_escape() ensures; nothing
// is checked here. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence starting at text[0], or 0 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text) {
  // text must not be empty, because the first byte is read before any size check. The cast to
  // unsigned char keeps the range tests right where char is signed.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = 0;
  // The bounds apply to the second byte alone; later bytes use the full 0x80 to 0xBF. Narrowing
  // them for four lead bytes is enough to refuse bad forms: E0 80 80 fails because 0x80 is below
  // 0xA0, and ED A0 80, a surrogate, fails because 0xA0 is above 0x9F.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Reached by ASCII, stray continuation bytes, C0 and C1 (which could start only overlong
    // forms) and F5 upwards. ASCII yields 0 too, so callers must deal with it first.
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Looking ahead consumes the whitespace for good but not the character found, so repeated calls
// give the same answer. An empty result means the end of the text; comparing it with a character
// is simply unequal, which callers rely on.
std::optional<char> JsonBodyReader::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

JsonBodyError JsonBodyReader::fail(std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(end - line_start);
}

std::expected<unsigned, JsonBodyError> JsonBodyReader::read_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a string"));
    int digit = hex_value(text_[pos_]);
    ++pos_;
    if (digit < 0) return std::unexpected(fail("invalid escape"));
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Called with pos_ just after the backslash. Appends the decoded character to out and leaves pos_
// after the escape.
std::expected<void, JsonBodyError> JsonBodyReader::read_escape(std::string& out) {
  if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a string"));
  char c = text_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out.push_back(c);
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(fail("invalid escape"));
  }
  auto unit = read_hex4();
  if (!unit) return std::unexpected(unit.error());
  std::uint32_t cp = *unit;
  // A low half is legal solely as the second part of a pair, which is consumed together with its
  // high half below, so meeting one here means it stands alone.
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return std::unexpected(fail("lone trailing surrogate in hex escape"));
  }
  // pos_ is at most the text's size here, so substr cannot throw, and a tail that is too short
  // just compares unequal.
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A text must stay valid UTF-8, so a high surrogate needs its low partner.
    if (text_.substr(pos_, 2) != "\\u") {
      return std::unexpected(fail("lone leading surrogate in hex escape"));
    }
    pos_ += 2;
    auto low = read_hex4();
    if (!low) return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) {
      return std::unexpected(fail("lone leading surrogate in hex escape"));
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, cp);
  return {};
}

// Returns the decoded text without its quotes and leaves pos_ after the closing one. On failure
// the partial text is dropped. The end of the text in place of the opening quote is reported as
// "expected a string".
std::expected<std::string, JsonBodyError> JsonBodyReader::read_string() {
  if (peek() != '"') return std::unexpected(fail("expected a string"));
  ++pos_;
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a string"));
    char c = text_[pos_];
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // in the test below.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (auto escaped = read_escape(out); !escaped) return std::unexpected(escaped.error());
    } else if (byte < 0x20) {
      ++pos_;
      return std::unexpected(
          fail("control character (\\u0000-\\u001F) found while parsing a string"));
    } else if (byte < 0x80) {
      out.push_back(c);
      ++pos_;
    } else {
      // The sequence is validated and copied whole, so no later pass of the loop can start in its
      // middle.
      std::size_t length = utf8_sequence_length(text_.substr(pos_));
      if (length == 0) {
        ++pos_;
        return std::unexpected(fail("invalid unicode code point"));
      }
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }
}

// Does not look at what follows the word: "truex" reads as true and leaves the x for the next call
// to reject.
std::expected<void, JsonBodyError> JsonBodyReader::read_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a value"));
    if (text_[pos_] != expected) {
      ++pos_;
      return std::unexpected(fail("expected ident"));
    }
    ++pos_;
  }
  return {};
}

std::expected<bool, JsonBodyError> JsonBodyReader::read_bool() {
  auto next = peek();
  if (next == 't') {
    if (auto read = read_literal("true"); !read) return std::unexpected(read.error());
    return true;
  }
  if (next == 'f') {
    if (auto read = read_literal("false"); !read) return std::unexpected(read.error());
    return false;
  }
  return std::unexpected(fail("expected a boolean"));
}

std::expected<void, JsonBodyError> JsonBodyReader::read_null() {
  if (peek() != 'n') return std::unexpected(fail("expected null"));
  return read_literal("null");
}

// Checks the grammar and keeps the source text, leaving conversion and range to the caller.
// "-12.5e3" is returned whole with integral false; "1e2" is not integral either, as the flag
// follows the spelling, not the value.
std::expected<JsonBodyReader::Number, JsonBodyError> JsonBodyReader::read_number() {
  std::size_t start = pos_;
  bool integral = true;
  auto digits = [&] {
    std::size_t from = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ - from;
  };
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a value"));
  // A leading zero must stand alone, so "01" is refused while "0" and "0.5" pass.
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) {
      return std::unexpected(fail("invalid number"));
    }
  } else if (digits() == 0) {
    return std::unexpected(fail("invalid number"));
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (digits() == 0) return std::unexpected(fail("invalid number"));
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (digits() == 0) return std::unexpected(fail("invalid number"));
  }
  return Number{integral, std::string(text_.substr(start, pos_ - start))};
}

std::expected<void, JsonBodyError> JsonBodyReader::skip_value() {
  return skip_value(1);
}

// Checks a value by the same readers that would return it, so a skipped string still needs valid
// escapes and UTF-8. depth is 1 for the outermost value and grows by one per enclosing container.
std::expected<void, JsonBodyError> JsonBodyReader::skip_value(int depth) {
  auto next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing a value"));
  switch (*next) {
    case '"':
      if (auto read = read_string(); !read) return std::unexpected(read.error());
      return {};
    case 't':
    case 'f':
      if (auto read = read_bool(); !read) return std::unexpected(read.error());
      return {};
    case 'n':
      return read_null();
    case '[':
    case '{': {
      // Tested for containers alone: 128 nested arrays pass and the 129th is refused, while a
      // scalar inside the 128th is still read.
      if (depth > kMaxDepth) return std::unexpected(fail("recursion limit exceeded"));
      bool object = *next == '{';
      bump();
      // Left only by returning, so control cannot fall into the default case.
      for (bool first = true;; first = false) {
        if (object) {
          auto key = next_key(first);
          if (!key) return std::unexpected(key.error());
          // The outer test is for failure, this one for the closing brace. An empty key "" is
          // still a present key and its value gets skipped.
          if (!*key) return {};
        } else {
          auto more = next_element(first);
          if (!more) return std::unexpected(more.error());
          if (!*more) return {};
        }
        if (auto inner = skip_value(depth + 1); !inner) return std::unexpected(inner.error());
      }
    }
    default:
      if (*next == '-' || is_digit(*next)) {
        if (auto number = read_number(); !number) return std::unexpected(number.error());
        return {};
      }
      ++pos_;
      return std::unexpected(fail("expected value"));
  }
}

// Names the next value for use in a message. Scalars are read in full, so a malformed one gives an
// error instead. For an array or object pos_ stays on the opening bracket and the contents go
// unchecked.
std::expected<std::string, JsonBodyError> JsonBodyReader::describe_value() {
  auto next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing a value"));
  switch (*next) {
    case '"': {
      auto text = read_string();
      if (!text) return std::unexpected(text.error());
      return describe_string(*text);
    }
    case 't':
    case 'f': {
      auto value = read_bool();
      // Tests whether reading succeeded; a value of false is a success and is told apart below.
      if (!value) return std::unexpected(value.error());
      return *value ? "boolean `true`" : "boolean `false`";
    }
    case 'n':
      if (auto read = read_null(); !read) return std::unexpected(read.error());
      return "null";
    case '[':
      return "sequence";
    case '{':
      return "map";
    default:
      break;
  }
  if (*next != '-' && !is_digit(*next)) {
    ++pos_;
    return std::unexpected(fail("expected value"));
  }
  auto number = read_number();
  if (!number) return std::unexpected(number.error());
  const std::string& text = number->text;
  if (number->integral) {
    // Integers that fit 64 bits are named as integers; larger ones as floats, like any reader
    // without arbitrary precision.
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    const char* end = text.data() + text.size();
    // The sign picks the type: 9223372036854775808 fits just the unsigned one. A failed
    // conversion, as for 18446744073709551616, drops through to the double below.
    if (text[0] == '-') {
      if (auto [p, ec] = std::from_chars(text.data(), end, signed_value); ec == std::errc()) {
        return describe_integer(std::to_string(signed_value));
      }
    } else if (auto [p, ec] = std::from_chars(text.data(), end, unsigned_value);
               ec == std::errc()) {
      return describe_integer(std::to_string(unsigned_value));
    }
  }
  double value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // read_number() has already vetted the syntax, so range is the one failure left to test, as with
  // 1e400.
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(fail("number out of range"));
  }
  return describe_float(value);
}

// Expects the opening brace, or the previous member's value, to be consumed already. A returned
// key leaves pos_ just after the colon, and the caller must read the value before calling again.
// Repeated keys are handed out as they come.
std::expected<std::optional<std::string>, JsonBodyError> JsonBodyReader::next_key(bool first) {
  auto next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing an object"));
  if (*next == '}') {
    bump();
    return std::optional<std::string>();
  }
  if (!first) {
    if (*next != ',') {
      bump();
      return std::unexpected(fail("expected `,` or `}`"));
    }
    bump();
    next = peek();
    // If the text ends after the comma, next is empty and does not match here; the check below
    // reports it.
    if (next == '}') {
      bump();
      return std::unexpected(fail("trailing comma"));
    }
  }
  if (!next) return std::unexpected(fail("EOF while parsing an object"));
  if (*next != '"') {
    bump();
    return std::unexpected(fail("key must be a string"));
  }
  auto key = read_string();
  if (!key) return std::unexpected(key.error());
  next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing an object"));
  if (*next != ':') {
    bump();
    return std::unexpected(fail("expected `:`"));
  }
  bump();
  return std::optional<std::string>(std::move(*key));
}

// True promises an element's place, not a valid element: for "[," or "[1," it is the following
// value read that fails.
std::expected<bool, JsonBodyError> JsonBodyReader::next_element(bool first) {
  auto next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing a list"));
  if (*next == ']') {
    bump();
    return false;
  }
  if (first) return true;
  if (*next != ',') {
    bump();
    return std::unexpected(fail("expected `,` or `]`"));
  }
  bump();
  next = peek();
  if (next == ']') {
    bump();
    return std::unexpected(fail("trailing comma"));
  }
  return true;
}

// For a caller that wants no more elements. After the 1 in "[1, 2]" it passes the comma, finds no
// bracket and reports trailing characters.
std::expected<void, JsonBodyError> JsonBodyReader::end_array() {
  auto next = peek();
  if (!next) return std::unexpected(fail("EOF while parsing a list"));
  if (*next == ']') {
    bump();
    return {};
  }
  if (*next == ',') {
    bump();
    if (peek() == ']') {
      bump();
      return std::unexpected(fail("trailing comma"));
    }
  }
  return std::unexpected(fail("trailing characters"));
}

// Call after the outermost value; blanks may follow it, anything else is an error.
std::expected<void, JsonBodyError> JsonBodyReader::finish() {
  if (peek()) return std::unexpected(fail("trailing characters"));
  return {};
}

}  // namespace kehys
