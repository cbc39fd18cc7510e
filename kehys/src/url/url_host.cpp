// The URL Standard's host parser: IPv6 and IPv4 addresses, opaque hosts and domains (through
// domain to ASCII), each returned in its serialised form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "url_internal.hpp"

namespace kehys {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// This is the smaller of the two forbidden sets. '%' and most control characters are absent, so
// parse_opaque_host lets them past this test and leaves the controls to percent_encode.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A '%' that reaches this test is one left after percent-decoding: "a%25b" decodes to "a%b" and is
// refused here.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Fills address from piece 0 onwards and remembers in compress where "::" stood; once the input is
// used up, the pieces that followed it are moved to the end. The text comes without its brackets,
// and none means a syntax error or a wrong number of pieces.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : -1;  // -1 is EOF
  };
  // A leading ':' is valid only as half of "::". piece_index advances too, so "::" stands for at
  // least one zero piece.
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    // Text left over after eight pieces is an error. The test also keeps the writes to
    // address[piece_index] within the array.
    if (piece_index == 8) return std::nullopt;
    // The separator after a piece is consumed further down, so a ':' seen here is the second one
    // of "::". A second "::" is refused because the zeros could not be shared out uniquely.
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Four digits at most keep value within 16 bits. In "12345" the '5' is left over and fails the
    // separator test below.
    while (length < 4 && at(pointer) != -1 && is_ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + hex_value(input[pointer]);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were really the first decimal number of an IPv4 tail,
      // so they are read again.
      pointer -= length;
      // The tail fills two pieces, so it can start no later than piece 6.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(input[pointer])) return std::nullopt;
        while (at(pointer) != -1 && is_ascii_digit(input[pointer])) {
          int number = input[pointer] - '0';
          // -1 means no digit has been read yet, which keeps a lone "0" valid while "01" is
          // refused for its leading zero.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          // Testing after each digit also keeps a long run of digits from overflowing.
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two numbers share one piece: for "192.168" it becomes 192, then 192 * 256 + 168 = 49320,
        // which is c0a8. piece_index therefore advances only after the second and fourth numbers.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single ':' at the end has no piece after it. "1::" passes, because its second ':' is
      // still to be read.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after "::" to the end, last one first. For "1::2", compress is 2 and
  // piece_index 3, so the one swap exchanges pieces 2 and 7 and gives 1:0:0:0:0:0:0:2. Without
  // "::" all eight pieces must have been written.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The comparison is strict so that the earlier of two equal runs wins: 1:0:0:2:0:0:3:4 becomes
    // "[1::2:0:0:3:4]".
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The piece before the run has already written its ':', so one more completes the "::"; at
      // index 0 nothing precedes it and both are needed.
      out += (i == 0) ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 0xF;
      // Leading zero digits are dropped, but the last digit is written regardless, so a zero piece
      // still prints as "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The IPv4 number parser; none is failure. Values above 2^32 saturate (they fail anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" gets here, and it counts as zero; a lone "0" keeps its digit. An
  // empty part, as in "1..2", has already failed above.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  // The cap lies above 2^32, the largest limit parse_ipv4 tests against, yet is small enough that
  // multiplying it by 16 cannot overflow 64 bits.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  for (char ch : input) {
    auto c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Decides whether a domain has to be an IPv4 address. Digits alone are enough even when they are
// no valid number: "1.08" answers true, and parse_ipv4 then refuses the 8 as an octal digit, so
// the host fails instead of passing as a name.
bool ends_in_a_number(std::string_view input) {
  // The last part, ignoring one empty last part after a final ".".
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // A fifth part is refused before it could be stored past the end of numbers.
    if (count == 4) return std::nullopt;
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes that the earlier ones leave: below 2^32 when alone, below
  // 2^24 after one other, below 256 as the fourth.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  // "1.2.3" gives 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

bool needs_uts46(std::string_view domain) {
  // The URL Standard notes that for an ASCII domain with no label starting "xn--", domain to
  // ASCII is ASCII lower-casing.
  std::size_t label_start = 0;
  // Running up to and including size() closes the last label in the same way as a dot does.
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size()) {
      auto c = static_cast<unsigned char>(domain[i]);
      if (c >= 0x80) return true;
      if (c != '.') continue;
    }
    std::string_view label = domain.substr(label_start, i - label_start);
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-')
      return true;
    label_start = i + 1;
  }
  return false;
}

// The fast path of domain to ASCII: an ASCII domain without percent-escapes and without a
// label starting "xn--" is lower-cased (and checked for forbidden code points) in one pass.
// None when the domain needs the full path.
std::optional<std::expected<std::string, UrlErrorKind>> parse_plain_domain(std::string_view input) {
  std::string ascii(input.size(), '\0');
  bool forbidden = false;
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto c = static_cast<unsigned char>(input[i]);
    if (c >= 0x80 || c == '%') return std::nullopt;
    if (c == '.') {
      label_start = i + 1;
    } else if (i == label_start + 3 && c == '-' && input[i - 1] == '-' &&
               (input[i - 3] | 0x20) == 'x' && (input[i - 2] | 0x20) == 'n') {
      return std::nullopt;
    }
    // Only remembered, not returned at once: a later '%' or non-ASCII byte must still send the
    // whole domain to the full path.
    forbidden = forbidden || is_forbidden_domain_code_point(c);
    ascii[i] = ascii_lower(static_cast<char>(c));
  }
  if (forbidden) return std::unexpected(UrlErrorKind::InvalidDomainCharacter);
  return ascii;
}

std::expected<std::string, UrlErrorKind> parse_domain(std::string_view input) {
  std::string ascii;
  // The outer optional tells whether the fast path applied, the inner expected whether the domain
  // passed it.
  if (auto plain = parse_plain_domain(input)) {
    if (!*plain) return std::unexpected(plain->error());
    ascii = std::move(**plain);
  } else {
    // Decoding comes first because escapes can hide dots, capitals or non-ASCII text. The
    // replacement step then gives uts46_to_ascii the valid UTF-8 it requires.
    std::string domain = utf8_with_replacement(percent_decode(input));
    if (!needs_uts46(domain)) {
      ascii = std::move(domain);
      for (char& c : ascii) c = ascii_lower(c);
    } else {
      // An ASCII forbidden domain code point survives UTS #46 mapping unchanged, so the domain
      // would be refused for it in any case; saying so is the more useful failure text.
      for (char c : domain)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
          return std::unexpected(UrlErrorKind::InvalidDomainCharacter);
      auto result = uts46_to_ascii(domain);
      if (!result) return std::unexpected(UrlErrorKind::IdnaError);
      ascii = std::move(*result);
    }
    if (ascii.empty()) return std::unexpected(UrlErrorKind::EmptyHost);
    // Checked again on the result, since UTS #46 mapping can turn a non-ASCII character into
    // forbidden ASCII ones and uts46_to_ascii does not look for them.
    for (char c : ascii)
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
        return std::unexpected(UrlErrorKind::InvalidDomainCharacter);
  }
  if (ends_in_a_number(ascii)) {
    auto ipv4 = parse_ipv4(ascii);
    if (!ipv4) return std::unexpected(UrlErrorKind::InvalidIpv4Address);
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

// Opaque hosts are neither decoded, lower-cased nor read as IPv4, so "0x7F" stays as it is.
std::expected<std::string, UrlErrorKind> parse_opaque_host(std::string_view input) {
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return std::unexpected(UrlErrorKind::InvalidDomainCharacter);
  std::string out;
  out.reserve(input.size());
  percent_encode(out, input, kC0ControlSet);
  return out;
}

}  // namespace

// A leading '[' selects IPv6 for opaque and special hosts alike. Only then does is_opaque choose
// between the two remaining parsers.
std::expected<std::string, UrlErrorKind> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2)
      return std::unexpected(UrlErrorKind::InvalidIpv6Address);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(UrlErrorKind::InvalidIpv6Address);
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  return parse_domain(input);
}

}  // namespace kehys
