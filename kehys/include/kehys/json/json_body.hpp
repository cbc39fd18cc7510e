// A strict, streaming JSON text reader (RFC 8259, UTF-8) for reading records from bodies: the
// caller walks objects and arrays token by token, so it can stop at the first wrong field, see
// duplicate keys, and report every failure with the line and column where it happened.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kehys {

// Failures are one message text ending in " at line L column C".
using JsonBodyError = std::string;

class JsonBodyReader {
 public:
  explicit JsonBodyReader(std::string_view text) : text_(text) {}

  // Skips whitespace and answers the next byte without taking it; nothing at the end.
  [[nodiscard]] std::optional<char> peek();
  // Takes the byte that peek() answered.
  void bump() { ++pos_; }

  // The message with the current position appended.
  [[nodiscard]] JsonBodyError fail(std::string_view message) const;

  // Each reader expects to stand at its value (after peek()).
  [[nodiscard]] std::expected<std::string, JsonBodyError> read_string();
  [[nodiscard]] std::expected<bool, JsonBodyError> read_bool();
  [[nodiscard]] std::expected<void, JsonBodyError> read_null();
  // Reads any well-formed value and forgets it.
  [[nodiscard]] std::expected<void, JsonBodyError> skip_value();
  // Names the value at hand for a wrong-type message; a container is described, not read.
  [[nodiscard]] std::expected<std::string, JsonBodyError> describe_value();

  // Object walking, after '{' has been taken: the next key (its ':' taken too), or nothing after
  // the closing '}'. `first` is true for the first call on an object.
  [[nodiscard]] std::expected<std::optional<std::string>, JsonBodyError> next_key(bool first);
  // Array walking, after '[' has been taken: true when an element follows, false after ']'.
  [[nodiscard]] std::expected<bool, JsonBodyError> next_element(bool first);
  // After the last element the caller wants: the array must close here.
  [[nodiscard]] std::expected<void, JsonBodyError> end_array();
  // After the whole value: only whitespace may follow.
  [[nodiscard]] std::expected<void, JsonBodyError> finish();

 private:
  struct Number {
    bool integral;
    std::string text;
  };
  [[nodiscard]] std::expected<Number, JsonBodyError> read_number();
  [[nodiscard]] std::expected<void, JsonBodyError> read_literal(std::string_view word);
  [[nodiscard]] std::expected<void, JsonBodyError> skip_value(int depth);
  [[nodiscard]] std::expected<void, JsonBodyError> read_escape(std::string& out);
  [[nodiscard]] std::expected<unsigned, JsonBodyError> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace kehys
