/*
 * Turns a URL pattern into eight components, each kept as literal runs with a "*" wildcard between
 * neighbours, and tests parsed URLs against them. A pattern string is first tokenized leniently
 * and cut into raw component texts by ConstructorParser. UrlPattern::create then tokenizes each
 * text again, strictly, and passes its literal runs through the encoder for that component, so
 * that comparison later is plain string matching. The protocol has to be compiled before the
 * pathname, because it decides which path encoder applies. Named groups, regular expressions,
 * braces and modifiers are recognised as syntax but refused at compile time, and failures travel
 * back as Result errors.
 */
#include "kehys/url/url_pattern.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace kehys {
namespace {

// ---- Tokens -------------------------------------------------------------------------------

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar
};

// For an EscapedChar the index points at the backslash while the value leaves it out. Cutting the
// input by token indices therefore keeps escapes intact for the second, strict tokenizing.
struct Token {
  TokenType type;
  std::size_t index;  // byte offset of the token in the input
  std::string value;
};

enum class Policy { Strict, Lenient };

// Takes the UTF-8 length from the lead byte, so 0xE2 gives 3. A stray continuation byte counts as
// 1, and a sequence cut off by the end of the input is clamped to what is left, so callers can
// advance by the result without passing the end. The index must be inside the input.
std::size_t char_length(std::string_view input, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(input[i]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, input.size() - i);
}

// Bytes from 0x80 up are accepted without decoding, so multi-byte characters stay whole inside a
// name. A digit cannot come first, which is why ":8080" after a host is not read as a named group.
bool is_name_char(char c, bool first) {
  const auto byte = static_cast<unsigned char>(c);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' || byte >= 0x80) {
    return true;
  }
  return !first && c >= '0' && c <= '9';
}

Error pattern_error(std::string_view input, std::string_view reason) {
  return Error("invalid URL pattern \"" + std::string(input) + "\": " + std::string(reason));
}

// Under either policy the list ends with an End token placed at input.size(). The loops that read
// the tokens rely on it to stop and to find where the last component ends.
Result<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  // A strict tokenizer fails; a lenient one keeps the offending character as an invalid-char.
  auto fail = [&](std::string_view reason) -> Result<void> {
    if (policy == Policy::Strict) return std::unexpected(pattern_error(input, reason));
    const std::size_t length = char_length(input, i);
    tokens.push_back({TokenType::InvalidChar, i, std::string(input.substr(i, length))});
    // Only the offending character is consumed, so after a bad "(" the text behind it is tokenized
    // afresh as ordinary input.
    i += length;
    return {};
  };
  while (i < input.size()) {
    const char c = input[i];
    if (c == '*') {
      tokens.push_back({TokenType::Asterisk, i, "*"});
      ++i;
    } else if (c == '+' || c == '?') {
      tokens.push_back({TokenType::OtherModifier, i, std::string(1, c)});
      ++i;
    } else if (c == '\\') {
      if (i + 1 == input.size()) {
        if (auto r = fail("a trailing \"\\\" escapes nothing"); !r)
          return std::unexpected(r.error());
        continue;
      }
      const std::size_t length = char_length(input, i + 1);
      tokens.push_back({TokenType::EscapedChar, i, std::string(input.substr(i + 1, length))});
      i += 1 + length;
    } else if (c == '{') {
      tokens.push_back({TokenType::Open, i, "{"});
      ++i;
    } else if (c == '}') {
      tokens.push_back({TokenType::Close, i, "}"});
      ++i;
    } else if (c == ':') {
      std::size_t end = i + 1;
      while (end < input.size() && is_name_char(input[end], end == i + 1)) ++end;
      if (end == i + 1) {
        if (auto r = fail("\":\" is not followed by a name"); !r) return std::unexpected(r.error());
        continue;
      }
      tokens.push_back({TokenType::Name, i, std::string(input.substr(i + 1, end - i - 1))});
      i = end;
    } else if (c == '(') {
      std::size_t depth = 1, j = i + 1;
      bool broken = false;
      while (j < input.size() && depth > 0) {
        if (input[j] == '\\') {
          if (j + 1 == input.size()) broken = true;
          // Skipping the escaped byte keeps "\(" and "\)" out of the depth count. With a trailing
          // backslash this steps past the end, and the broken flag then keeps j from being used
          // for slicing.
          j += 2;
          continue;
        }
        if (input[j] == '(') ++depth;
        if (input[j] == ')') --depth;
        ++j;
      }
      // After a balanced scan j is one past the closing parenthesis, so j == i + 2 means "()". For
      // "(a)" at 0, j is 3 and the value below is the single character at 1.
      if (broken || depth != 0 || j == i + 2) {
        if (auto r = fail("an unbalanced or empty \"(\""); !r) return std::unexpected(r.error());
        continue;
      }
      tokens.push_back({TokenType::Regexp, i, std::string(input.substr(i + 1, j - i - 2))});
      i = j;
    } else {
      const std::size_t length = char_length(input, i);
      tokens.push_back({TokenType::Char, i, std::string(input.substr(i, length))});
      i += length;
    }
  }
  tokens.push_back({TokenType::End, input.size(), ""});
  return tokens;
}

// ---- Canonicalising the literal text of each component -------------------------------------

using Encoder = std::function<Result<std::string>(std::string_view)>;

// Schemes with their default ports. An empty port means the scheme has none. The list serves both
// to spot special schemes and to drop a redundant port in create.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpecialSchemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

// Control bytes, 0x7F and non-ASCII bytes are escaped whatever the set holds, so an empty set
// still encodes those. "%" is in none of the sets used here, so an existing "%20" passes through
// instead of becoming "%2520".
std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || set.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

constexpr std::string_view kUserinfoSet = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kQuerySet = " \"#<>";
constexpr std::string_view kFragmentSet = " \"<>`";

// Checks characters only, not that a letter comes first, since a run after a wildcard may begin in
// the middle of a scheme. Setting bit 0x20 lowercases a letter: "H" (0x48) becomes "h" (0x68).
Result<std::string> canonical_protocol(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !other) {
      return std::unexpected(
          Error("invalid protocol in URL pattern: \"" + std::string(value) + "\""));
    }
    out += static_cast<char>(alpha ? (c | 0x20) : c);
  }
  return out;
}

Result<std::string> canonical_hostname(std::string_view value) {
  auto refuse = [&] {
    return std::unexpected(
        Error("invalid hostname in URL pattern: \"" + std::string(value) + "\""));
  };
  bool ascii = true;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%') ascii = false;
    // Forbidden domain code points, and the delimiters that would end a host.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
        std::string_view("#/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      return refuse();
    }
  }
  // Plain ASCII is just lowercased. A run may be a piece of a host, as ".example.com" is in
  // "*.example.com", so it is not held to the rules for a whole host name.
  if (ascii) {
    std::string out(value);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
    return out;
  }
  // Percent-decoding and IDNA belong to the URL parser's host rules.
  auto parsed = Url::parse("https://" + std::string(value) + "/");
  if (!parsed || !parsed->host() || parsed->port() || parsed->path() != "/" ||
      !parsed->username().empty()) {
    return refuse();
  }
  return std::string(*parsed->host());
}

// Accepts hex digits, brackets and colons and lowercases the digits, so "[::AB]" becomes "[::ab]".
// The address is not parsed and zero groups are not shortened.
Result<std::string> canonical_ipv6_hostname(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return std::unexpected(
          Error("invalid IPv6 hostname in URL pattern: \"" + std::string(value) + "\""));
    }
    out += static_cast<char>(c >= 'A' && c <= 'F' ? (c | 0x20) : c);
  }
  return out;
}

Result<std::string> canonical_port(std::string_view value) {
  if (value.empty()) return std::string();
  std::uint32_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      return std::unexpected(Error("invalid port in URL pattern: \"" + std::string(value) + "\""));
    }
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the sum far from overflow, since it never grows from more
    // than 65535. Converting back to text drops leading zeros, so "0080" becomes "80".
    if (number > 65535) {
      return std::unexpected(
          Error("port out of range in URL pattern: \"" + std::string(value) + "\""));
    }
  }
  return std::to_string(number);
}

Result<std::string> canonical_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Parse as the path of a dummy URL so that dot segments, "\" and percent-encoding follow the
  // URL rules; a text without a leading "/" is parsed behind a "/-" that is then cut off again.
  const bool leading_slash = value.front() == '/';
  std::string path = leading_slash ? "" : "/-";
  for (const char c : value) {
    // A bare "?" or "#" would end the path in the URL parser, so an escaped one from the pattern
    // has to go in already percent-encoded.
    if (c == '?') {
      path += "%3F";
    } else if (c == '#') {
      path += "%23";
    } else {
      path += c;
    }
  }
  auto parsed = Url::parse("https://dummy.test" + path);
  if (!parsed) {
    return std::unexpected(Error("invalid path in URL pattern: \"" + std::string(value) + "\""));
  }
  std::string out(parsed->path());
  // "bar" is parsed as "/-bar" and loses the first two characters again. Dot segments can eat the
  // "-": "a/../.." comes back as just "/", and the min keeps substr from throwing on it.
  return leading_slash ? out : out.substr(std::min<std::size_t>(2, out.size()));
}

// ---- Compiling one component -----------------------------------------------------------------

struct ComponentOptions {
  std::string_view prefix;  // the code point that may lead a wildcard ("/" in paths)
};

// The component's literals with a wildcard between each pair, as UrlPattern::Component keeps them.
Result<std::vector<std::string>> compile_component(std::string_view input, const Encoder& encode,
                                                   ComponentOptions options) {
  // Strict here, so a ":" that only served as a delimiter during splitting is an error if it is
  // left bare inside a component; it has to be written "\:".
  auto tokens = tokenize(input, Policy::Strict);
  if (!tokens) return std::unexpected(tokens.error());
  std::vector<std::string> literals{""};
  std::string pending;
  // Encodes the gathered text as one run, because the result can depend on neighbours: "/a/../b"
  // must reach the path encoder whole to become "/b".
  auto flush = [&]() -> Result<void> {
    if (pending.empty()) return {};
    auto encoded = encode(pending);
    if (!encoded) return std::unexpected(encoded.error());
    literals.back() += *encoded;
    pending.clear();
    return {};
  };
  std::size_t i = 0;
  const std::vector<Token>& list = *tokens;
  while (true) {
    std::optional<std::string> char_value;
    // Holds one plain character back to see whether a wildcard follows. Reading the next token is
    // in bounds because a Char is always followed by at least the End token.
    if (list[i].type == TokenType::Char) char_value = list[i++].value;
    switch (list[i].type) {
      case TokenType::Name:
        return std::unexpected(pattern_error(input, "named groups are not supported"));
      case TokenType::Regexp:
        return std::unexpected(pattern_error(input, "regular expressions are not supported"));
      case TokenType::Asterisk: {
        ++i;
        std::string prefix = char_value.value_or("");
        // A character that is not the component's prefix is ordinary text and joins the pending
        // run. In a path, the "/" right before "*" stays apart and is encoded on its own after the
        // flush.
        if (!prefix.empty() && prefix != options.prefix) {
          pending += prefix;
          prefix.clear();
        }
        if (auto r = flush(); !r) return std::unexpected(r.error());
        // Two wildcards in a row, as in "**", are refused together with "*?" and "*+".
        if (list[i].type == TokenType::OtherModifier || list[i].type == TokenType::Asterisk) {
          return std::unexpected(pattern_error(input, "modifiers are not supported"));
        }
        // A wildcard's prefix is a literal that must precede the wildcard's text.
        if (!prefix.empty()) {
          auto encoded = encode(prefix);
          if (!encoded) return std::unexpected(encoded.error());
          literals.back() += *encoded;
        }
        // Opens the run behind the wildcard. It stays empty if the component ends here, and an
        // empty last run lets the wildcard reach to the end of the value.
        literals.emplace_back();
        continue;
      }
      default:
        break;
    }
    if (char_value) {
      pending += *char_value;
      continue;
    }
    if (list[i].type == TokenType::EscapedChar) {
      pending += list[i++].value;
      continue;
    }
    if (list[i].type == TokenType::Open || list[i].type == TokenType::Close) {
      return std::unexpected(pattern_error(input, "\"{}\" groups are not supported"));
    }
    if (auto r = flush(); !r) return std::unexpected(r.error());
    if (list[i].type != TokenType::End) {
      return std::unexpected(
          pattern_error(input, "unexpected \"" + list[i].value + "\" in the pattern"));
    }
    return literals;
  }
}

// Literal runs with a wildcard between neighbours: the first run must start the value, the last
// must end it, and the ones between are found leftmost in order, which is exact for "*" alone.
bool literals_match(const std::vector<std::string>& literals, std::string_view value) {
  if (literals.size() == 1) return value == literals.front();
  const std::string& first = literals.front();
  const std::string& last = literals.back();
  // The size test stops the first and last runs from sharing characters: "a*a" must not match "a",
  // although that value both starts and ends with "a".
  if (value.size() < first.size() + last.size() || !value.starts_with(first) ||
      !value.ends_with(last)) {
    return false;
  }
  std::size_t position = first.size();
  // Runs in between must end before the closing run begins. For "a*b*c" on "axbyc" the limit is 4;
  // "b" is found at 2 and the next search would start at 3.
  const std::size_t limit = value.size() - last.size();
  for (std::size_t k = 1; k + 1 < literals.size(); ++k) {
    const std::size_t found = value.substr(0, limit).find(literals[k], position);
    if (found == std::string_view::npos) return false;
    position = found + literals[k].size();
  }
  return true;
}

// One possible match is enough, so the protocol "*" counts as special, as does "http*".
bool matches_a_special_scheme(const std::vector<std::string>& protocol) {
  for (const auto& [scheme, port] : kSpecialSchemes) {
    if (literals_match(protocol, scheme)) return true;
  }
  return false;
}

// ---- The constructor-string parser -------------------------------------------------------------

enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

// Splits the pattern text into raw components with a state machine over the lenient tokens. Texts
// are cut from the original input, not rebuilt from tokens, and are copied into the result; the
// input view has to outlive run().
class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // Each pass handles one token and then adds increment_, which state changes and rewinds set to 0
  // so that the token they land on is examined in the new state.
  Result<UrlPatternInit> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // The end came without a ":" delimiter, so there is no protocol. Parsing restarts at the
        // first token as a hash, a search or, otherwise, a pathname.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        // No "@" turned up before the end, so the text scanned so far is a host and is read again
        // as one.
        if (state_ == State::Authority) {
          rewind_and_set(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      // Delimiters inside braces do not split the pattern; everything up to the closing brace
      // stays in the current component.
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (auto r = step(); !r) return std::unexpected(r.error());
      index_ += increment_;
    }
    // A pattern that names a host without a port means an empty port, not any port. Left unset, it
    // would become "*" in create.
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  Result<void> step() {
    switch (state_) {
      case State::Init:
        if (is_char(index_, ":")) rewind_and_set(State::Protocol);
        break;
      case State::Protocol:
        if (is_char(index_, ":")) {
          auto special = protocol_is_special();
          if (!special) return std::unexpected(special.error());
          protocol_special_ = *special;
          // With "//" the three delimiter tokens are skipped. A special scheme reaches the
          // authority without slashes too, while any other, such as "data\:x", goes straight to
          // the pathname.
          if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
            change_state(State::Authority, 3);
          } else if (protocol_special_) {
            change_state(State::Authority, 1);
          } else {
            change_state(State::Pathname, 1);
          }
        }
        break;
      case State::Authority:
        if (is_char(index_, "@")) {
          rewind_and_set(State::Username);
        } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set(State::Hostname);
        }
        break;
      case State::Username:
        if (is_char(index_, ":")) {
          change_state(State::Password, 1);
        } else if (is_char(index_, "@")) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_char(index_, "@")) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        // Colons inside brackets belong to the address: in "[::1]:80" only the one after "]"
        // starts the port.
        if (is_char(index_, "[")) {
          ++ipv6_depth_;
        } else if (is_char(index_, "]")) {
          if (ipv6_depth_ > 0) --ipv6_depth_;
        } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_char(index_, "/")) {
          // A skip of 0 leaves the "/" in the pathname, whereas the "?" and "#" delimiters are
          // dropped from the components they introduce.
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_char(index_, "/")) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    return {};
  }

  // Looking ahead past the end yields the End token, so checks for "//" need no bounds test of
  // their own.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // A delimiter counts only as plain or escaped text, never as part of pattern syntax.
  bool is_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  bool is_hash_prefix() const { return is_char(index_, "#"); }

  // "?" after a wildcard or group is a modifier, not the start of the search.
  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    // In "/a*?q" the "?" follows a wildcard, so it stays in the pathname, where compiling refuses
    // it. Writing "\?" starts the search even there.
    const TokenType previous = tokens_[index_ - 1].type;
    return previous != TokenType::Name && previous != TokenType::Regexp &&
           previous != TokenType::Close && previous != TokenType::Asterisk;
  }

  // Covers the input from the component's first token up to, but not including, the current one,
  // so it must run before index_ moves past the delimiter.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return end > start ? std::string(input_.substr(start, end - start)) : std::string();
  }

  Result<bool> protocol_is_special() const {
    auto literals = compile_component(component_string(), canonical_protocol, {});
    if (!literals) return std::unexpected(literals.error());
    return matches_a_special_scheme(*literals);
  }

  // Init, Authority and Done have no text of their own and give null, which tells change_state to
  // store nothing.
  std::optional<std::string>* slot(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    if (auto* target = slot(state_)) *target = component_string();
    const auto before_host = state_ == State::Protocol || state_ == State::Authority ||
                             state_ == State::Username || state_ == State::Password;
    if (state_ != State::Init && next != State::Done) {
      if (before_host &&
          (next == State::Port || next == State::Pathname || next == State::Search ||
           next == State::Hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_path && (next == State::Search || next == State::Hash) && !result_.pathname) {
        result_.pathname = protocol_special_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  // Goes back to the component's start without storing any text, unlike change_state; the same
  // tokens are then read under the new state.
  void rewind_and_set(State state) {
    rewind();
    state_ = state;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t index_ = 0;
  std::size_t component_start_ = 0;
  std::size_t increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t ipv6_depth_ = 0;
  State state_ = State::Init;
  bool protocol_special_ = false;
};

}  // namespace

// Malformed syntax does not fail here, because lenient tokens let the splitting go on; create
// reports it. An error can still arise when the protocol is compiled to see whether it is special.
Result<UrlPatternInit> parse_url_pattern_string(std::string_view input) {
  auto tokens = tokenize(input, Policy::Lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorParser(input, std::move(*tokens)).run();
}

Result<UrlPattern> UrlPattern::parse(std::string_view input) {
  auto init = parse_url_pattern_string(input);
  if (!init) return std::unexpected(init.error());
  return create(*init);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init) {
  // Without a base URL nothing could fill in a missing protocol.
  if (!init.protocol) {
    return std::unexpected(Error("a URL pattern without a base URL must name its protocol"));
  }
  // An unset component matches anything, while one set to an empty string matches only an empty
  // value.
  auto value = [](const std::optional<std::string>& part) { return part.value_or("*"); };
  const std::string protocol = value(init.protocol);
  std::string port = value(init.port);
  // A default port is written as empty, so "https" with "443" compiles like "https" without a
  // port. This needs the exact scheme; "http*" with "443" keeps its port.
  for (const auto& [scheme, default_port] : kSpecialSchemes) {
    if (protocol == scheme && port == default_port) port.clear();
  }

  UrlPattern pattern;
  auto compile = [](Component& target, std::string_view text, const Encoder& encode,
                    ComponentOptions options) -> Result<void> {
    auto literals = compile_component(text, encode, options);
    if (!literals) return std::unexpected(literals.error());
    target.literals_ = std::move(*literals);
    return {};
  };
  auto userinfo = [](std::string_view text) -> Result<std::string> {
    return percent_encode(text, kUserinfoSet);
  };
  const std::string hostname = value(init.hostname);
  // An address needs its own encoder, since the ordinary host encoder refuses brackets and colons.
  // The test looks at raw pattern text, hence the escaped form as well.
  const bool ipv6 =
      hostname.starts_with("[") || hostname.starts_with("{[") || hostname.starts_with("\\[");
  // Each later step runs only while the previous ones succeeded, so the first error is the one
  // returned.
  Result<void> step = compile(pattern.protocol_, protocol, canonical_protocol, {});
  if (step) step = compile(pattern.username_, value(init.username), userinfo, {});
  if (step) step = compile(pattern.password_, value(init.password), userinfo, {});
  if (step) {
    step = compile(pattern.hostname_, hostname, ipv6 ? canonical_ipv6_hostname : canonical_hostname,
                   {});
  }
  if (step) step = compile(pattern.port_, port, canonical_port, {});
  if (step) {
    // Special schemes have hierarchical paths, which are normalised like a URL's and may have "/"
    // leading a wildcard. Other paths are only percent-encoded, with dot segments left alone.
    if (matches_a_special_scheme(pattern.protocol_.literals_)) {
      step = compile(pattern.pathname_, value(init.pathname), canonical_pathname, {"/"});
    } else {
      step = compile(
          pattern.pathname_, value(init.pathname),
          [](std::string_view text) -> Result<std::string> { return percent_encode(text, ""); },
          {});
    }
  }
  if (step) {
    step = compile(pattern.search_, value(init.search),
                   [](std::string_view text) -> Result<std::string> {
                     return percent_encode(text, kQuerySet);
                   },
                   {});
  }
  if (step) {
    step = compile(pattern.hash_, value(init.hash),
                   [](std::string_view text) -> Result<std::string> {
                     return percent_encode(text, kFragmentSet);
                   },
                   {});
  }
  if (!step) return std::unexpected(step.error());
  return pattern;
}

bool UrlPattern::Component::matches(std::string_view value) const {
  return literals_match(literals_, value);
}

// A single run means there was no wildcard. The view points into this component, so it must not
// outlive it.
std::optional<std::string_view> UrlPattern::Component::literal() const {
  if (literals_.size() != 1) return std::nullopt;
  return literals_.front();
}

std::optional<std::string> UrlPattern::fixed_origin() const {
  const auto protocol = protocol_.literal();
  const auto hostname = hostname_.literal();
  const auto port = port_.literal();
  if (!protocol || !hostname || !port || hostname->empty()) return std::nullopt;
  std::string origin = std::string(*protocol) + "://" + std::string(*hostname);
  if (!port->empty()) origin += ":" + std::string(*port);
  return origin;
}

// All eight components must match. An absent host, port, query or fragment is compared as empty
// text, so a missing query and an empty one are treated alike.
bool UrlPattern::matches(const Url& url) const {
  const std::optional<std::uint16_t> port = url.port();
  return protocol_.matches(url.scheme()) && username_.matches(url.username()) &&
         password_.matches(url.password()) && hostname_.matches(url.host().value_or("")) &&
         port_.matches(port ? std::to_string(*port) : std::string()) &&
         pathname_.matches(url.path()) && search_.matches(url.query().value_or("")) &&
         hash_.matches(url.fragment().value_or(""));
}

}  // namespace kehys
