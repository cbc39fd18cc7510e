// Internals of the WHATWG URL parser shared by its source files: the URL record the state
// machine fills in, percent-encode sets, host parsing and domain to ASCII.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kehys/url/url.hpp"

namespace kehys {

using UrlErrorKind = UrlError::Kind;

// The URL record of the standard. The path is kept serialised: a hierarchical path is the
// concatenation of "/" + segment for each segment (so the empty list is "" and the list with
// one empty segment is "/"); an opaque path is its text. A path segment never contains "/".
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; "" is the empty host
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Read-only view of a parsed URL's components (for the base URL of a parse).
struct UrlView {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  bool opaque_path = false;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// The states the parser can be started in by a setter.
enum class UrlState : std::uint8_t {
  kNone,
  kPathStart,
  kQuery,
  kFragment,
};

// Access to Url's private representation.
struct UrlInternals {
  // Serialises the record into a Url; fails only when the text reaches 4 GiB.
  static std::expected<Url, UrlErrorKind> from_record(const UrlRecord& record);
  static UrlRecord to_record(const Url& url);
  static UrlView view(const Url& url);
};

// The basic URL parser. Without a state override, url must be a fresh record; with one, url is
// the record being changed. Returns the failure, if any.
std::optional<UrlErrorKind> basic_url_parse(std::string_view input, const UrlView* base,
                                            UrlRecord& url, UrlState state_override);

// Percent-encode sets, as bits of a per-byte table. Every set contains the C0 controls and
// every byte above 0x7E, so that encoding the bytes of UTF-8 text encodes its code points.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
  kFormUrlencodedSet = 1 << 7,
};

extern const std::array<std::uint8_t, 256> kEncodeSetTable;

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeSetTable[c] & set) != 0;
}

// Appends c, percent-encoded when it is in set.
void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set);
// Appends text with every byte in set percent-encoded.
void percent_encode(std::string& out, std::string_view text, EncodeSet set);

// UTF-8 decode with replacement (WHATWG "UTF-8 decode without BOM"), re-encoded as UTF-8:
// every invalid sequence becomes U+FFFD.
bool is_valid_utf8(std::string_view text);
std::string utf8_with_replacement(std::string_view text);

// The host parser: returns the serialised host.
std::expected<std::string, UrlErrorKind> parse_host(std::string_view input, bool is_opaque);

// UTS #46 ToASCII with the URL Standard's options (CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength false; CheckBidi, CheckJoiners true; non-transitional). Input is valid UTF-8.
// Returns none on failure. Does not check for forbidden domain code points.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

inline bool is_ascii_alpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alphanumeric(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace kehys
