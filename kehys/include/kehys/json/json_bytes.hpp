// JSON text for page calls that carry byte arrays (pixels, files): a reader that keeps long arrays
// of bytes as one binary value instead of a value per byte, and a writer that writes them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kehys/json/json.hpp"

namespace kehys {

// Arrays shorter than this stay ordinary arrays, so that small tuples such as [x, y] or a few
// flags keep the shape every reader expects.
inline constexpr std::size_t kMinBinaryArrayItems = 64;

// Exactly the value Json::parse(text, nullptr, false) builds, and nothing where that discards the
// text, except that an array of at least kMinBinaryArrayItems items that are all bytes becomes a
// binary value (no subtype). A byte is a plain digit token from 0 to 255: "-0", "1.0" or "1e0"
// (and 256) leave their array an ordinary one, as does any other item; leading zeros are not
// JSON at all. No recursion: any depth of nesting only costs memory.
[[nodiscard]] std::optional<Json> parse_arguments(std::string_view text);

// Appends value as compact JSON text, as value.dump(-1, ' ', false, Json::error_handler_t::replace)
// does (UTF-8 kept, invalid UTF-8 replaced by U+FFFD), except that a binary value is written as an
// array of its bytes in decimal. No recursion either.
void write_json(std::string& out, const Json& value);

// The length of bytes as write_json writes them, for reserving the text around them.
[[nodiscard]] std::size_t byte_array_text_size(std::span<const std::uint8_t> bytes);

}  // namespace kehys
