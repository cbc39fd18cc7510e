// The framework's error value: a display text, nothing more. Module boundaries return
// std::expected<T, kehys::Error> instead of throwing.
#pragma once

#include <string>
#include <utility>

namespace kehys {

struct Error {
  std::string message;

  explicit Error(std::string text) : message(std::move(text)) {}
  [[nodiscard]] const std::string& display() const { return message; }
};

}  // namespace kehys
