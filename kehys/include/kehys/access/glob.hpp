// Glob patterns over whole labels (window and webview labels in permission grants).
// "*" matches any run of characters, "?" one character, "[...]" / "[!...]" a character class.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/error/error.hpp"

namespace kehys {

class Glob {
 public:
  [[nodiscard]] static Result<Glob> compile(std::string_view pattern);

  // Case-sensitive; the whole label must match.
  [[nodiscard]] bool matches(std::string_view label) const;
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

  [[nodiscard]] static bool token_accepts(const Token& token, char32_t c);

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace kehys
