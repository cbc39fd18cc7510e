// JSON text pieces shared by the framework's readers and writers: minimal string escaping, the
// descriptions of values that readers' messages name, and those messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"

namespace kehys {

// Appends text as a JSON string: only '"', '\\' and U+0000..U+001F are escaped.
void append_json_string(std::string& out, std::string_view text);

// How a reader names a value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence" (arrays and binary values), "map".
[[nodiscard]] std::string describe_json_value(const Json& value);
[[nodiscard]] std::string describe_integer(std::string_view digits);
[[nodiscard]] std::string describe_float(double value);
[[nodiscard]] std::string describe_string(std::string_view text);

// True when no array or object in the JSON text lies more than `limit` levels deep (text inside
// strings does not count). Page text is checked before it is parsed: copying or destroying a
// parsed value recurses once per level, so a deep enough value overflows the stack.
[[nodiscard]] bool json_nesting_within(std::string_view text, std::size_t limit);

// The bytes of a binary value, or of a JSON array whose every item is an integer from 0 to 255;
// otherwise the first offending item, as "item N: invalid type: ..., expected a byte from 0 to
// 255".
[[nodiscard]] Result<std::vector<std::uint8_t>> read_bytes(const Json& array);

[[nodiscard]] std::string invalid_type_message(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_length_message(std::size_t length, std::string_view expected);
[[nodiscard]] std::string missing_field_message(std::string_view key);
[[nodiscard]] std::string duplicate_field_message(std::string_view key);

}  // namespace kehys
