/*
 * Turns JSON values into the wording of error messages and does two jobs on raw input: reading
 * byte arrays and measuring nesting. The describe functions say what was found, and
 * invalid_type_message joins that to what was expected; read_bytes uses both when an item cannot
 * be a byte. Strings are quoted through append_json_string, so control characters in them show up
 * escaped. The nesting check works on the text alone and needs no parsed value.
 */
#include "kehys/json/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kehys {

// Appends to what out already holds. Only the quote, the backslash and bytes below 0x20 are
// escaped; the rest, UTF-8 sequences included, is copied unchecked.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the text at once, and some to spare for escapes and what follows: growing a character
  // at a time would, for a long text, hold the old buffer and one twice its size side by side.
  if (text.size() + 2 > out.capacity() - out.size())
    out.reserve(std::max(out.size() + text.size() + text.size() / 16 + 64, 2 * out.capacity()));
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace

std::string describe_integer(std::string_view digits) {
  return "integer `" + std::string(digits) + "`";
}

std::string describe_float(double value) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    // Fixed notation has no exponent, so 1e300 takes 301 digits; 400 characters hold the longest
    // double.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // A float always shows that it is one, as 1.0 rather than 1.
    if (text.find('.') == std::string::npos) text += ".0";
  }
  return "floating point `" + text + "`";
}

std::string describe_string(std::string_view text) {
  return "string " + json_string(text);
}

// Scalars are shown with their value, containers only by kind, so a large array adds a single
// word.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return describe_integer(std::to_string(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return describe_integer(std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return describe_float(value.get<double>());
    case Json::value_t::string:
      return describe_string(value.get_ref<const std::string&>());
    // A binary value is a page's byte array read compactly: pages sent a sequence.
    case Json::value_t::array:
    case Json::value_t::binary:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

Result<std::vector<std::uint8_t>> read_bytes(const Json& array) {
  if (array.is_binary()) {
    const auto& bytes = array.get_binary();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (!array.is_array())
    return std::unexpected(Error(invalid_type_message(describe_json_value(array), "a byte array")));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const auto& item = array[i];
    // The type test comes first, since get throws on a string. An unsigned number beyond the
    // signed 64-bit range converts to a negative one and is refused with the others; 1.0 is
    // refused too, being a float.
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255)
      return std::unexpected(
          Error("item " + std::to_string(i) + ": " +
                invalid_type_message(describe_json_value(item), "a byte from 0 to 255")));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
  }
  return bytes;
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_message(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field_message(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// Counts open brackets outside strings, without checking that they pair up or that the text is
// valid JSON. With a limit of 2, [{}] passes and [[[ stops at the third bracket.
bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Guarded by depth > 0, as a stray closing bracket would otherwise wrap the unsigned count
      // to a huge value.
      --depth;
    }
  }
  return true;
}

}  // namespace kehys
