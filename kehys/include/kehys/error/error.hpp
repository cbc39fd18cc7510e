// The framework's error value: a display text, nothing more. Module boundaries return
// Result<T> instead of throwing; errors callers branch on (HTTP, URL, command) keep their types.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kehys {

struct Error {
  std::string message;

  explicit Error(std::string text) : message(std::move(text)) {}
  [[nodiscard]] const std::string& display() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace kehys
