// Percent-encoding, UTF-8 decoding with replacement and application/x-www-form-urlencoded, as
// the URL Standard and the Encoding Standard define them.
#include <cstring>
#include <string>
#include <string_view>

#include "url_internal.hpp"

namespace kehys {

namespace {

// Builds a table indexed by byte in which each bit stands for one encode set, so that a membership
// test is a single lookup.
constexpr std::array<std::uint8_t, 256> make_encode_set_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  // Controls, DEL and the bytes from 0x80 up belong to every set, which means non-ASCII text is
  // encoded byte by byte.
  constexpr std::uint8_t all = 0xFF;
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  for (int c = 0x7F; c < 0x100; ++c) table[c] = all;
  // Each set is the previous one plus the characters listed (fragment stands apart).
  constexpr std::uint8_t from_query =
      kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  // Kept apart because the fragment set has the backtick but not '#', while the query sets have
  // '#' but not the backtick.
  add(" \"<>`", kFragmentSet);
  add(" \"#<>", from_query);
  add("'", kSpecialQuerySet);
  add("?^`{}", kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet);
  add("/:;=@[\\]^|", kUserinfoSet | kComponentSet | kFormUrlencodedSet);
  add("$%&+,", kComponentSet | kFormUrlencodedSet);
  add("!'()~", kFormUrlencodedSet);
  return table;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_percent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kUpperHex[c >> 4]);
  out.push_back(kUpperHex[c & 0xF]);
}

void append_replacement(std::string& out) {
  out.append("\xEF\xBF\xBD");
}

// Runs the WHATWG UTF-8 decoder over text. Calls on_valid(begin, end) for each run of valid
// bytes and on_error() where the decoder emits U+FFFD. Returns whether text was valid.
template <typename OnValid, typename OnError>
bool decode_utf8(std::string_view text, OnValid on_valid, OnError on_error) {
  bool valid = true;
  // Start of the bytes not yet passed to on_valid; ASCII and whole sequences only move i, so they
  // collect into one run.
  std::size_t run_start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      // These leads narrow the range of the second byte: E0 and F0 to shut out overlong forms, ED
      // to shut out surrogates, F4 to stay within U+10FFFF.
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    }
    std::size_t seen = 0;
    std::size_t j = i + 1;
    if (needed != 0) {
      while (seen < needed && j < n) {
        auto cont = static_cast<unsigned char>(text[j]);
        if (cont < lower || cont > upper) break;
        // Only the first continuation byte has the narrowed range; later ones may be anything from
        // 0x80 to 0xBF.
        lower = 0x80;
        upper = 0xBF;
        ++seen;
        ++j;
      }
    }
    if (needed != 0 && seen == needed) {
      i = j;
      continue;
    }
    // An invalid lead byte is consumed alone; a truncated sequence is consumed up to the byte
    // that broke it, which is then decoded afresh.
    valid = false;
    if (run_start < i) on_valid(run_start, i);
    on_error();
    // E2 82 41 gives one U+FFFD for the first two bytes, and then 41 is read as the letter A.
    i = (needed == 0) ? i + 1 : j;
    run_start = i;
  }
  // The tail is reported only after an error. For valid text on_valid is never called, so callers
  // must look at the return value.
  if (!valid && run_start < n) on_valid(run_start, n);
  return valid;
}

}  // namespace

const std::array<std::uint8_t, 256> kEncodeSetTable = make_encode_set_table();

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (in_encode_set(c, set)) {
    append_percent(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Copies unencoded stretches whole. Whether a '%' already there is encoded depends on the set: %41
// stays as it is under the path set but becomes %2541 under the component set.
void percent_encode(std::string& out, std::string_view text, EncodeSet set) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (in_encode_set(c, set)) {
      out.append(text.substr(run_start, i - run_start));
      append_percent(out, c);
      run_start = i + 1;
    }
  }
  out.append(text.substr(run_start));
}

// A '%' without two hex digits after it is kept literally, as in "%4" or "%zz". The result is raw
// bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  // ASCII text, eight bytes at a time, is the common case.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, as the text may not be aligned for a 64-bit
    // load. The mask tests the top bit of all eight bytes.
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) break;
  if (i == text.size()) return true;
  // Decodes from the start again with empty callbacks, as only the verdict is wanted.
  return decode_utf8(text, [](std::size_t, std::size_t) {}, [] {});
}

std::string utf8_with_replacement(std::string_view text) {
  std::string out;
  bool valid = decode_utf8(
      text, [&](std::size_t b, std::size_t e) { out.append(text.substr(b, e - b)); },
      [&] { append_replacement(out); });
  // When the text is valid nothing has been written to out, so the input itself is copied.
  if (valid) return std::string(text);
  return out;
}

QueryPairs form_urlencoded_parse(std::string_view input) {
  QueryPairs pairs;
  auto decode = [](std::string_view bytes) {
    std::string plus_as_space(bytes);
    // Must come before percent-decoding, so that %2B remains a plus: a+b=%2B gives the name "a b"
    // and the value "+".
    for (char& c : plus_as_space)
      if (c == '+') c = ' ';
    return utf8_with_replacement(percent_decode(plus_as_space));
  };
  std::size_t start = 0;
  // The last sequence sets start one past the end, which ends the loop. Empty input makes one pass
  // and adds no pair, as do the gaps in a&&b.
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view sequence = input.substr(start, amp - start);
    if (!sequence.empty()) {
      std::size_t eq = sequence.find('=');
      // Without an '=' the substr runs to the end, so the whole sequence is the name and the value
      // is empty.
      std::string_view name = sequence.substr(0, eq);
      std::string_view value =
          eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::string form_urlencoded_encode(std::string_view text) {
  std::string out;
  std::string sanitized;
  if (!is_valid_utf8(text)) {
    sanitized = utf8_with_replacement(text);
    // From here text views sanitized, which therefore has to live as long as the loop below.
    text = sanitized;
  }
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.push_back('+');
    } else {
      percent_encode_byte(out, c, kFormUrlencodedSet);
    }
  }
  return out;
}

std::string form_urlencoded_serialize(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // An empty out can only mean the first pair, since even an empty name and value write an '='.
    if (!out.empty()) out.push_back('&');
    out += form_urlencoded_encode(name);
    out.push_back('=');
    out += form_urlencoded_encode(value);
  }
  return out;
}

}  // namespace kehys
