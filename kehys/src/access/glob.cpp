/*
 * Matches labels against patterns made of literal text, "*", "?" and bracket classes. Compiling
 * turns the pattern into tokens once, and matching walks those tokens along the label. Both sides
 * are decoded from UTF-8 first, so "?" takes one code point, not one byte. There is no escape
 * character: a literal star is written "[*]".
 */
#include "kehys/access/glob.hpp"

#include <cstddef>

#include "url/code_points.hpp"

namespace kehys {

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.text_ = std::string(pattern);
  const std::vector<char32_t> chars = decode_utf8(pattern);
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'*') {
      // A run of stars means the same as one.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::AnyRun) {
        glob.tokens_.push_back({Token::Kind::AnyRun});
      }
      ++i;
    } else if (c == U'?') {
      glob.tokens_.push_back({Token::Kind::AnyOne});
      ++i;
    } else if (c == U'[') {
      Token token{Token::Kind::Class};
      std::size_t j = i + 1;
      if (j < chars.size() && chars[j] == U'!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening is a member, so "[]]" and "[!]]" work.
      bool first = true;
      bool closed = false;
      while (j < chars.size()) {
        if (chars[j] == U']' && !first) {
          closed = true;
          break;
        }
        first = false;
        // A dash makes a range only with a member after it: "[a-c]" is one range, while "[a-]"
        // holds "a" and "-".
        if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
          if (chars[j + 2] < chars[j]) {
            return std::unexpected(
                Error("invalid glob pattern \"" + glob.text_ + "\": a range runs backwards"));
          }
          token.ranges.push_back({chars[j], chars[j + 2]});
          j += 3;
        } else {
          token.ranges.push_back({chars[j], chars[j]});
          ++j;
        }
      }
      if (!closed) {
        return std::unexpected(
            Error("invalid glob pattern \"" + glob.text_ + "\": a \"[\" is never closed"));
      }
      glob.tokens_.push_back(std::move(token));
      i = j + 1;
    } else {
      glob.tokens_.push_back({Token::Kind::Literal, c});
      ++i;
    }
  }
  return glob;
}

bool Glob::token_accepts(const Token& token, char32_t c) {
  switch (token.kind) {
    case Token::Kind::Literal:
      return token.literal == c;
    case Token::Kind::AnyOne:
      return true;
    case Token::Kind::Class: {
      bool in = false;
      for (const Range& range : token.ranges) {
        in = in || (c >= range.first && c <= range.last);
      }
      return in != token.negated;
    }
    // A star has no single character to accept; matches() handles it before asking here.
    case Token::Kind::AnyRun:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view label) const {
  const std::vector<char32_t> chars = decode_utf8(label);
  // Greedy matching that backtracks only to the last star: linear in practice, never exponential.
  std::size_t t = 0, c = 0;
  // A star index equal to the token count means that no star has been passed yet.
  std::size_t star = tokens_.size(), star_c = 0;
  while (c < chars.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star = t++;
      star_c = c;
    } else if (t < tokens_.size() && token_accepts(tokens_[t], chars[c])) {
      ++t, ++c;
    } else if (star != tokens_.size()) {
      // The last star takes one more character and the tokens after it start again. For "*ab" on
      // "aab", "b" fails at the second "a", so the star takes the first "a" and "ab" then fits.
      t = star + 1;
      c = ++star_c;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  // Stars left over match nothing, so "main*" accepts "main"; any other token left over is a
  // failure.
  return t == tokens_.size();
}

}  // namespace kehys
