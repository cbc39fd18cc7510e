#include "kehys/json/json_bytes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace kehys {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

unsigned byte_at(const char* p) {
  return static_cast<unsigned char>(*p);
}

// The length of the well-formed UTF-8 sequence of two or more bytes at p, or 0. The ranges are
// those of RFC 3629, which nlohmann checks too: no overlong forms, surrogates or code points
// beyond U+10FFFF.
std::size_t utf8_sequence_length(const char* p, const char* end) {
  const unsigned lead = byte_at(p);
  unsigned low = 0x80, high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - p < static_cast<std::ptrdiff_t>(length)) return 0;
  const unsigned second = byte_at(p + 1);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte_at(p + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void append_utf8(std::string& out, unsigned code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The reader keeps its open arrays and objects on a stack of its own: nesting costs memory, never
// call frames.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

  std::optional<Json> read() {
    // nlohmann skips a byte order mark before the first token.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    Json root;
    Json* slot = &root;
    while (slot != nullptr) {
      const Read read = read_value(slot);
      if (read == Read::failed) return std::nullopt;
      if (read == Read::complete && !next_slot(slot)) return std::nullopt;
    }
    skip_space();
    // nlohmann's reader takes a NUL byte between tokens for the end of the text.
    if (p_ != end_ && *p_ != '\0') return std::nullopt;
    return root;
  }

 private:
  // An open array, or an open object's members so far. ordered_map keeps its members as pairs
  // with const keys, which its vector copies rather than moves when it grows: a large value
  // read before a later key would be copied whole. So an object's members gather here, where
  // growing moves them, and go into the object once it closes.
  struct Open {
    Json* container;
    bool object;
    std::vector<std::pair<std::string, Json>> members{};
    // Their keys and places, once there are many: looking at every key would make a large
    // object cost its size squared.
    std::unordered_map<std::string, std::size_t> keys{};
  };
  static constexpr std::size_t kKeysLookedAtInTurn = 32;

  // What reading a value did: an array or object with items is left open, and slot then points
  // at its first item's place.
  enum class Read { failed, complete, opened };

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  // Reads one value into slot, or opens it when it is an array or object with items.
  Read read_value(Json*& slot) {
    skip_space();
    if (p_ == end_) return Read::failed;
    switch (*p_) {
      case '{':
        ++p_;
        *slot = Json::object();
        skip_space();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          return Read::complete;
        }
        open_.push_back({slot, true});
        return read_key(slot) ? Read::opened : Read::failed;
      case '[':
        ++p_;
        return read_array(slot);
      case '"':
        *slot = Json::string_t();
        return done(read_string(slot->get_ref<Json::string_t&>()));
      case 't':
        return done(read_literal("true", true, *slot));
      case 'f':
        return done(read_literal("false", false, *slot));
      case 'n':
        return done(read_literal("null", nullptr, *slot));
      default:
        return done(read_number(*slot));
    }
  }

  static Read done(bool read) { return read ? Read::complete : Read::failed; }

  // After the value in the innermost open container: closes every container that ends here and
  // answers the next item's slot, or nullptr once the outermost value is complete.
  bool next_slot(Json*& slot) {
    while (!open_.empty()) {
      skip_space();
      if (p_ == end_) return false;
      Open& top = open_.back();
      if (*p_ == ',') {
        ++p_;
        if (!top.object) {
          slot = &top.container->get_ref<Json::array_t&>().emplace_back();
          return true;
        }
        return read_key(slot);
      }
      if (*p_ != (top.object ? '}' : ']')) return false;
      ++p_;
      if (top.object) close_object(top);
      open_.pop_back();
    }
    slot = nullptr;
    return true;
  }

  // Reads `"key" :` of the innermost open object and answers the key's slot. As nlohmann's
  // reader does, a repeated key keeps its first place and takes the last value.
  bool read_key(Json*& slot) {
    skip_space();
    if (p_ == end_ || *p_ != '"') return false;
    std::string key;
    if (!read_string(key)) return false;
    skip_space();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    Open& top = open_.back();
    auto& members = top.members;
    if (members.size() < kKeysLookedAtInTurn) {
      const auto found = std::ranges::find(members, key, &std::pair<std::string, Json>::first);
      if (found != members.end()) {
        slot = &found->second;
        return true;
      }
    } else {
      if (top.keys.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) top.keys.emplace(members[i].first, i);
      }
      const auto [place, added] = top.keys.try_emplace(key, members.size());
      if (!added) {
        slot = &members[place->second].second;
        return true;
      }
    }
    slot = &members.emplace_back(std::move(key), nullptr).second;
    return true;
  }

  // Moves the gathered members into their object, which takes them in one allocation.
  static void close_object(Open& open) {
    auto& storage = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        open.container->get_ref<Json::object_t&>());
    storage.reserve(open.members.size());
    for (auto& [key, value] : open.members) storage.emplace_back(std::move(key), std::move(value));
  }

  // After '['. A leading run of bytes is read by a tight loop; whatever follows it makes the
  // array an ordinary one and is read like any other value.
  Read read_array(Json*& slot) {
    std::vector<std::uint8_t> bytes;
    if (read_byte_run(bytes)) {
      if (bytes.size() >= kMinBinaryArrayItems) {
        *slot = Json::binary(std::move(bytes));
      } else {
        *slot = byte_items(bytes);
      }
      return Read::complete;
    }
    *slot = byte_items(bytes);
    open_.push_back({slot, false});
    slot = &slot->get_ref<Json::array_t&>().emplace_back();
    return Read::opened;
  }

  static Json byte_items(const std::vector<std::uint8_t>& bytes) {
    Json::array_t items;
    items.reserve(bytes.size());
    for (auto byte : bytes) items.emplace_back(static_cast<std::uint64_t>(byte));
    return items;
  }

  // True when the array closed after nothing but bytes. Otherwise p_ stands at the start of the
  // first item that is not a byte followed by ',' or ']', and bytes holds the items before it.
  bool read_byte_run(std::vector<std::uint8_t>& bytes) {
    const char* p = p_;
    const char* const end = end_;
    while (p != end && is_space(*p)) ++p;
    if (p != end && *p == ']') {
      p_ = p + 1;
      return true;
    }
    for (const char* item = p;; item = p) {
      while (p != end && is_space(*p)) ++p;
      unsigned value = p != end ? byte_at(p) - '0' : 10;
      if (value > 9) {
        p_ = item;
        return false;
      }
      ++p;
      // At most three digits, and a zero stands alone. Whatever else follows the digits (a fourth
      // digit, a leading zero's next digit, a fraction or an exponent) is no separator.
      if (value != 0 && p != end && is_digit(*p)) {
        value = value * 10 + (byte_at(p++) - '0');
        if (p != end && is_digit(*p)) value = value * 10 + (byte_at(p++) - '0');
      }
      while (p != end && is_space(*p)) ++p;
      if (value > 255 || p == end || (*p != ',' && *p != ']')) {
        p_ = item;
        return false;
      }
      bytes.push_back(static_cast<std::uint8_t>(value));
      if (*p++ == ']') {
        p_ = p;
        return true;
      }
    }
  }

  // After the opening '"'.
  bool read_string(std::string& out) {
    ++p_;
    const char* p = p_;
    const char* const end = end_;
    for (;;) {
      // Unescaped text is copied a run at a time.
      const char* const run = p;
      while (p != end) {
        const unsigned c = byte_at(p);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
          ++p;
        } else if (c >= 0x80) {
          const std::size_t length = utf8_sequence_length(p, end);
          if (length == 0) return false;
          p += length;
        } else {
          break;
        }
      }
      out.append(run, p);
      if (p == end || byte_at(p) < 0x20) return false;
      if (*p == '"') {
        p_ = p + 1;
        return true;
      }
      p_ = p + 1;
      if (!read_escape(out)) return false;
      p = p_;
    }
  }

  // After the backslash.
  bool read_escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    auto code_point = read_hex4();
    if (!code_point) return false;
    if (*code_point >= 0xDC00 && *code_point <= 0xDFFF) return false;
    if (*code_point >= 0xD800 && *code_point <= 0xDBFF) {
      // A high surrogate counts only with its low half right after it.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      auto low = read_hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      *code_point = 0x10000 + ((*code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, *code_point);
    return true;
  }

  std::optional<unsigned> read_hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    return value;
  }

  bool read_literal(std::string_view word, Json value, Json& slot) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    slot = std::move(value);
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? typed as nlohmann types it: an integer that
  // fits 64 bits is unsigned or (with a sign) signed, anything else a double.
  bool read_number(Json& slot) {
    const char* const start = p_;
    const char* p = p_;
    const bool negative = p != end_ && *p == '-';
    if (negative) ++p;
    auto digits = [&] {
      const char* const first = p;
      while (p != end_ && is_digit(*p)) ++p;
      return p != first;
    };
    if (p == end_ || !is_digit(*p)) return false;
    if (*p == '0') {
      ++p;
    } else {
      digits();
    }
    bool integral = true;
    if (p != end_ && *p == '.') {
      ++p;
      if (!digits()) return false;
      integral = false;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (!digits()) return false;
      integral = false;
    }
    p_ = p;
    if (integral && negative) {
      std::int64_t value = 0;
      if (std::from_chars(start, p, value).ec == std::errc()) {
        slot = value;
        return true;
      }
    } else if (integral) {
      std::uint64_t value = 0;
      if (std::from_chars(start, p, value).ec == std::errc()) {
        slot = value;
        return true;
      }
    }
    double value = 0;
    if (std::from_chars(start, p, value).ec == std::errc() && std::isfinite(value)) {
      slot = value;
      return true;
    }
    // Out of a double's range: nlohmann's own reading decides (it refuses an overflow and takes
    // an underflow as zero).
    slot = Json::parse(start, p, nullptr, false);
    return !slot.is_discarded();
  }

  const char* p_;
  const char* end_;
  std::vector<Open> open_;
};

// Each byte's decimal text with the comma after it, padded to four characters so that every
// byte is written by one fixed-size copy.
struct ByteText {
  std::array<char, 4> text;
  std::size_t size;
};

constexpr std::array<ByteText, 256> make_byte_texts() {
  std::array<ByteText, 256> texts{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto& entry = texts[byte];
    std::size_t at = 0;
    if (byte >= 100) entry.text[at++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10) entry.text[at++] = static_cast<char>('0' + byte / 10 % 10);
    entry.text[at++] = static_cast<char>('0' + byte % 10);
    entry.text[at++] = ',';
    entry.size = at;
  }
  return texts;
}

constexpr std::array<ByteText, 256> kByteTexts = make_byte_texts();

void write_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  const std::size_t size = byte_array_text_size(bytes);
  // The last fixed-size copy may run up to three characters past the text.
  out.resize_and_overwrite(start + size + 3, [&](char* buffer, std::size_t) {
    char* at = buffer + start;
    *at++ = '[';
    for (const auto byte : bytes) {
      const auto& entry = kByteTexts[byte];
      std::memcpy(at, entry.text.data(), 4);
      at += entry.size;
    }
    // The last comma closes the array instead.
    if (bytes.empty()) ++at;
    at[-1] = ']';
    return start + size;
  });
}

// True when nlohmann writes text unchanged between the quotes: valid UTF-8 that needs no escape.
bool writes_verbatim(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const unsigned c = byte_at(p);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p;
    } else if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(p, end);
      if (length == 0) return false;
      p += length;
    } else {
      return false;
    }
  }
  return true;
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_string(std::string& out, const std::string& text, const Json* as_value) {
  if (writes_verbatim(text)) {
    out.push_back('"');
    out += text;
    out.push_back('"');
  } else {
    // Escapes and the replacement of invalid UTF-8 are nlohmann's.
    out += as_value != nullptr ? dump(*as_value) : dump(Json(text));
  }
}

template <class Integer>
void write_integer(std::string& out, Integer value) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), written.ptr);
}

// Writes value unless it is an array or object with items; those are answered to be opened.
bool write_closed(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_unsigned:
      write_integer(out, value.get<std::uint64_t>());
      return true;
    case Json::value_t::number_integer:
      write_integer(out, value.get<std::int64_t>());
      return true;
    case Json::value_t::string:
      write_string(out, value.get_ref<const Json::string_t&>(), &value);
      return true;
    case Json::value_t::binary:
      write_bytes(out, value.get_binary());
      return true;
    case Json::value_t::array:
      if (!value.empty()) return false;
      out += "[]";
      return true;
    case Json::value_t::object:
      if (!value.empty()) return false;
      out += "{}";
      return true;
    default:
      // Floats (nlohmann's shortest round-trip form) and the discarded value.
      out += dump(value);
      return true;
  }
}

}  // namespace

std::optional<Json> parse_arguments(std::string_view text) {
  return ArgumentReader(text).read();
}

std::size_t byte_array_text_size(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 2;
  // '[', ']' and the commas between the items: one more than the items.
  std::size_t size = bytes.size() + 1;
  for (const auto byte : bytes) size += 1 + (byte >= 10) + (byte >= 100);
  return size;
}

void write_json(std::string& out, const Json& value) {
  struct Open {
    const Json* container;
    std::size_t next;
  };
  std::vector<Open> open;
  const Json* item = &value;
  while (item != nullptr) {
    if (!write_closed(out, *item)) {
      out.push_back(item->is_object() ? '{' : '[');
      open.push_back({item, 0});
    }
    item = nullptr;
    while (item == nullptr && !open.empty()) {
      auto& [container, next] = open.back();
      if (next == container->size()) {
        out.push_back(container->is_object() ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (next > 0) out.push_back(',');
      if (container->is_object()) {
        // ordered_map's operator[] takes keys: the entry is reached by position instead.
        const auto& [key, member] = *(container->get_ref<const Json::object_t&>().begin() +
                                      static_cast<std::ptrdiff_t>(next));
        write_string(out, key, nullptr);
        out.push_back(':');
        item = &member;
      } else {
        item = &container->get_ref<const Json::array_t&>()[next];
      }
      ++next;
    }
  }
}

}  // namespace kehys
