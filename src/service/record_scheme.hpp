// One scheme for every record that crosses JSON: a record lists its name and its fields (key and
// member, in declaration order), and the four conversions below follow from that list alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"
#include "kehys/json/json_body.hpp"
#include "kehys/json/json_text.hpp"

namespace peltovarine::service {

// Field name to its messages, as the service's error body gives them.
using FieldErrors = std::map<std::string, std::vector<std::string>>;

// Pairs a JSON key with a pointer to member, so the same list serves to read into a record and to
// write from one. The key is a view: the text given must outlive the pair, as a string literal in
// fields() does.
template <class Record, class T>
struct Field {
  std::string_view key;
  T Record::* member;
};

// Deduces the record and member types from the pointer, so a record writes only the key and the
// member.
template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, T Record::* member) {
  return {key, member};
}

namespace scheme {

// Taken from the type that fields() returns, at compile time; it sizes the arrays of seen flags
// and the expected length of the array form.
template <class Record>
constexpr std::size_t field_count = std::tuple_size_v<decltype(Record::fields())>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The wording for "expected ..." in type errors. A type without a branch of its own is named by
// its value_type, so std::optional<bool> gives "a boolean". Strings and FieldErrors have a
// value_type too, so they must be tested before that last branch.
template <class T>
constexpr std::string_view expectation() {
  if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, FieldErrors>) {
    return "a map";
  } else {
    return expectation<typename T::value_type>();
  }
}

template <class Record>
std::string record_expectation() {
  return "struct " + std::string(Record::kName);
}

// For the array form, where a record is known by its length: a record named ConnectivityResponse
// with one field gives "struct ConnectivityResponse with 1 element".
template <class Record>
std::string array_expectation() {
  constexpr std::size_t n = field_count<Record>;
  return record_expectation<Record>() + " with " + std::to_string(n) +
         (n == 1 ? " element" : " elements");
}

// Calls visit(field, index) for each field in order until it answers false.
template <class Record, class Visit>
bool for_each_field(Visit&& visit) {
  return std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        // The fold over && runs left to right and stops at the first false, so index++ counts in
        // declaration order and later fields are not visited. The result is true only if no visit
        // answered false.
        return (visit(fields, index++) && ...);
      },
      Record::fields());
}

template <class Record>
std::optional<std::size_t> field_index(std::string_view key) {
  // Stays empty for an unknown key; the readers take that as "skip this entry". The visit stops at
  // the first match.
  std::optional<std::size_t> found;
  for_each_field<Record>([&](const auto& f, std::size_t index) {
    if (f.key == key) found = index;
    return !found;
  });
  return found;
}

// A visit of the field with this index; calls visit(field).
template <class Record, class Visit>
void with_field(std::size_t wanted, Visit&& visit) {
  // Turns a run-time index back into a field with its static member type. Fields before the wanted
  // one answer true to go on; an index past the last field calls nothing.
  for_each_field<Record>([&](const auto& f, std::size_t index) {
    if (index != wanted) return true;
    visit(f);
    return false;
  });
}

// --- From a parsed JSON value (command arguments) ---

template <class T>
kehys::Result<void> read_value(const kehys::Json& value, T& out) {
  // The member type picks the branch at compile time. Each branch assigns out only once its value
  // has been read in full, so a failed read leaves the member as it was.
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    // The inner value is read by the branch for its own type, so a wrong type inside an optional
    // gets the same message as a plain member.
    typename T::value_type inner{};
    if (auto read = read_value(value, inner); !read) return read;
    out = std::move(inner);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) {
      return std::unexpected(kehys::Error(
          kehys::invalid_type_message(kehys::describe_json_value(value), expectation<T>())));
    }
    out = value.get<std::string>();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) {
      return std::unexpected(kehys::Error(
          kehys::invalid_type_message(kehys::describe_json_value(value), expectation<T>())));
    }
    out = value.get<bool>();
    return {};
  } else {
    static_assert(std::is_same_v<T, FieldErrors>);
    if (!value.is_object()) {
      return std::unexpected(
          kehys::Error(kehys::invalid_type_message(kehys::describe_json_value(value), "a map")));
    }
    FieldErrors errors;
    // Stops at the first entry that is not an array of strings; the lists gathered until then are
    // dropped with the local map.
    for (const auto& [name, list] : value.items()) {
      if (!list.is_array()) {
        return std::unexpected(kehys::Error(
            kehys::invalid_type_message(kehys::describe_json_value(list), "a sequence")));
      }
      std::vector<std::string> texts;
      for (const auto& text : list) {
        std::string item;
        if (auto read = read_value(text, item); !read) return read;
        texts.push_back(std::move(item));
      }
      errors[name] = std::move(texts);
    }
    out = std::move(errors);
    return {};
  }
}

// --- From body text ---

template <class T>
std::expected<void, kehys::JsonBodyError> read_body_value(kehys::JsonBodyReader& reader, T& out) {
  // Describing the offending value can itself fail; that error is then returned in place of the
  // type message. Otherwise the reader's fail() builds the error.
  auto wrong_type = [&](std::string_view expected) -> std::expected<void, kehys::JsonBodyError> {
    auto found = reader.describe_value();
    if (!found) return std::unexpected(found.error());
    return std::unexpected(reader.fail(kehys::invalid_type_message(*found, expected)));
  };
  // The next character alone decides which kind of value is attempted. The read that follows must
  // still succeed before out is changed.
  auto next = reader.peek();
  if constexpr (is_optional<T>::value) {
    if (next == 'n') {
      if (auto read = reader.read_null(); !read) return read;
      out.reset();
      return {};
    }
    // Nothing has been consumed yet, so the nested call peeks at the same character and makes its
    // own type check.
    typename T::value_type inner{};
    if (auto read = read_body_value(reader, inner); !read) return read;
    out = std::move(inner);
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (next != '"') return wrong_type(expectation<T>());
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    out = std::move(*text);
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (next != 't' && next != 'f') return wrong_type(expectation<T>());
    auto value = reader.read_bool();
    if (!value) return std::unexpected(value.error());
    out = *value;
    return {};
  } else {
    static_assert(std::is_same_v<T, FieldErrors>);
    if (next != '{') return wrong_type("a map");
    // Steps over the opening brace before the first key is asked for. The closing brace has no
    // bump here: the loop simply ends when next_key gives no key.
    reader.bump();
    FieldErrors errors;
    for (bool first = true;; first = false) {
      // Three outcomes: an error, success without a key at the end of the object, or a key. The
      // flag is true for the first call only, which lets the reader tell the first entry from
      // later ones.
      auto name = reader.next_key(first);
      if (!name) return std::unexpected(name.error());
      if (!*name) break;
      if (reader.peek() != '[') return wrong_type("a sequence");
      reader.bump();
      std::vector<std::string> texts;
      for (bool first_text = true;; first_text = false) {
        // The same protocol as next_key, for the elements of one list. An empty list ends at once
        // and is stored as an empty vector.
        auto more = reader.next_element(first_text);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::string text;
        if (auto read = read_body_value(reader, text); !read) return read;
        texts.push_back(std::move(text));
      }
      errors[std::move(**name)] = std::move(texts);  // a repeated name keeps its later list
    }
    out = std::move(errors);
    return {};
  }
}

// --- To JSON text ---

template <class T>
void write_value(std::string& out, const T& value) {
  // An empty optional is written as null and its key stays in the text; read_body_value turns that
  // null back into an empty optional.
  if constexpr (is_optional<T>::value) {
    if (value) {
      write_value(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    kehys::append_json_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else {
    static_assert(std::is_same_v<T, FieldErrors>);
    out.push_back('{');
    bool first = true;
    // std::map iterates in ascending name order, so equal errors give equal text. With "a" holding
    // x and y and "b" holding nothing the result is {"a":["x","y"],"b":[]}.
    for (const auto& [name, texts] : value) {
      if (!first) out.push_back(',');
      first = false;
      kehys::append_json_string(out, name);
      out += ":[";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out.push_back(',');
        kehys::append_json_string(out, texts[i]);
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
}

// The counterpart of write_value that builds a JSON value instead of text. An empty optional
// becomes null here too.
template <class T>
kehys::Json to_json_value(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? to_json_value(*value) : kehys::Json(nullptr);
  } else if constexpr (std::is_same_v<T, FieldErrors>) {
    kehys::Json object = kehys::Json::object();
    for (const auto& [name, texts] : value) object[name] = texts;
    return object;
  } else {
    return kehys::Json(value);
  }
}

}  // namespace scheme

// Argument reader: a record from the parsed value of a command argument. Object keys are visited
// in ascending byte order, unknown keys skipped, a wrong type fails at once and missing fields
// are reported after the visit; an array gives the fields in order. Messages carry no position.
template <class Record>
kehys::Result<Record> read_record_argument(const kehys::Json& value) {
  // Each field needs one seen flag, and an array may hold at most this many elements.
  constexpr std::size_t n = scheme::field_count<Record>;
  Record record{};
  if (value.is_object()) {
    // Pointers are collected so that sorting moves no key text and no values.
    std::vector<std::pair<const std::string*, const kehys::Json*>> entries;
    for (const auto& [key, item] : value.items()) entries.emplace_back(&key, &item);
    // The order decides which error is reported when several fields are wrong: with bad values
    // under "b" and "a", the one for "a" is returned, wherever it stood in the input.
    std::ranges::sort(entries, [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::array<bool, n> seen{};
    for (const auto& [key, item] : entries) {
      auto index = scheme::field_index<Record>(*key);
      if (!index) continue;
      // Starts as success and is assigned by the visit, which is sure to happen because the index
      // came from field_index.
      kehys::Result<void> read;
      scheme::with_field<Record>(
          *index, [&](const auto& f) { read = scheme::read_value(*item, record.*f.member); });
      if (!read) return std::unexpected(read.error());
      seen[*index] = true;
    }
    std::optional<kehys::Error> missing;
    scheme::for_each_field<Record>([&](const auto& f, std::size_t index) {
      using T = std::remove_cvref_t<decltype(record.*f.member)>;
      // Only required fields count as missing. An absent optional keeps the value it got from
      // Record{}. The visit stops at the first missing field, so the error names the earliest in
      // declaration order.
      if (!seen[index] && !scheme::is_optional<T>::value)
        missing = kehys::Error(kehys::missing_field_message(f.key));
      return !missing;
    });
    if (missing) return std::unexpected(*missing);
    return record;
  }
  if (value.is_array()) {
    kehys::Result<void> read;
    scheme::for_each_field<Record>([&](const auto& f, std::size_t index) {
      // The array form has no optional places: a short array fails even where the next field is
      // optional. For two fields and one element, index 1 is reached and the message gives length
      // 1 against "with 2 elements".
      if (index >= value.size()) {
        read = std::unexpected(kehys::Error(
            kehys::invalid_length_message(index, scheme::array_expectation<Record>())));
      } else {
        read = scheme::read_value(value[index], record.*f.member);
      }
      return read.has_value();
    });
    if (!read) return std::unexpected(read.error());
    // Checked after the fields, so a wrong type among the first n elements is reported before the
    // excess length.
    if (value.size() > n) {
      return std::unexpected(
          kehys::Error(kehys::invalid_length_message(value.size(), "fewer elements in array")));
    }
    return record;
  }
  // Whatever is neither object nor array ends here, null included.
  return std::unexpected(kehys::Error(kehys::invalid_type_message(
      kehys::describe_json_value(value), scheme::record_expectation<Record>())));
}

// Body reader: a record from the whole body of an answer, strictly (RFC 8259, duplicate fields
// refused, nothing but whitespace after the value). Messages end with the line and column.
template <class Record>
std::expected<Record, kehys::JsonBodyError> read_record_body(std::string_view body) {
  constexpr std::size_t n = scheme::field_count<Record>;
  kehys::JsonBodyReader reader(body);
  Record record{};
  auto next = reader.peek();
  if (next == '{') {
    reader.bump();
    // Unlike the argument reader's flags, these also detect a repeated key.
    std::array<bool, n> seen{};
    for (bool first = true;; first = false) {
      auto key = reader.next_key(first);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      auto index = scheme::field_index<Record>(**key);
      if (!index) {
        // An unknown field's value must still be read past to reach the next key, and a failure
        // inside it refuses the whole body.
        if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
        continue;
      }
      std::expected<void, kehys::JsonBodyError> read;
      scheme::with_field<Record>(*index, [&](const auto& f) {
        // Tested before the value is read, so {"online":true,"online":1} fails as a duplicate and
        // not for the type of the second value.
        if (seen[*index]) {
          read = std::unexpected(reader.fail(kehys::duplicate_field_message(f.key)));
          return;
        }
        read = scheme::read_body_value(reader, record.*f.member);
      });
      if (!read) return std::unexpected(read.error());
      seen[*index] = true;
    }
    std::optional<kehys::JsonBodyError> missing;
    // Runs once the object has ended, so fail() is called with the reader past its last entry. The
    // first required field not seen, in declaration order, is the one named.
    scheme::for_each_field<Record>([&](const auto& f, std::size_t index) {
      using T = std::remove_cvref_t<decltype(record.*f.member)>;
      if (!seen[index] && !scheme::is_optional<T>::value) {
        missing = reader.fail(kehys::missing_field_message(f.key));
      }
      return !missing;
    });
    if (missing) return std::unexpected(*missing);
  } else if (next == '[') {
    reader.bump();
    std::expected<void, kehys::JsonBodyError> read;
    scheme::for_each_field<Record>([&](const auto& f, std::size_t index) {
      // Each field asks for one element, and only the first passes true. An array that ends early
      // gives no element, and the index then equals the number of elements read.
      auto more = reader.next_element(index == 0);
      if (!more) {
        read = std::unexpected(more.error());
      } else if (!*more) {
        read = std::unexpected(
            reader.fail(kehys::invalid_length_message(index, scheme::array_expectation<Record>())));
      } else {
        read = scheme::read_body_value(reader, record.*f.member);
      }
      return read.has_value();
    });
    if (!read) return std::unexpected(read.error());
    // Reached only when every field has had its element; the array must then end here or the body
    // is refused.
    if (auto closed = reader.end_array(); !closed) return std::unexpected(closed.error());
  } else if (!next) {
    // No character was left to peek at, as with an empty body.
    return std::unexpected(reader.fail("EOF while parsing a value"));
  } else {
    auto found = reader.describe_value();
    if (!found) return std::unexpected(found.error());
    return std::unexpected(
        reader.fail(kehys::invalid_type_message(*found, scheme::record_expectation<Record>())));
  }
  // Shared by the object and array forms: even a complete record is withheld if the rest of the
  // body is not acceptable.
  if (auto done = reader.finish(); !done) return std::unexpected(done.error());
  return record;
}

// Body writer: compact JSON text, keys in field order, minimal escaping.
template <class Record>
std::string write_record_body(const Record& record) {
  std::string out = "{";
  scheme::for_each_field<Record>([&](const auto& f, std::size_t index) {
    // A comma goes before each field but the first, so a record with one true boolean "online"
    // gives {"online":true} and one without fields gives {}.
    if (index) out.push_back(',');
    kehys::append_json_string(out, f.key);
    out.push_back(':');
    scheme::write_value(out, record.*f.member);
    return true;
  });
  out.push_back('}');
  return out;
}

// Page writer: the record as the JSON value of a command's reply, keys in field order.
template <class Record>
kehys::Json write_record_page(const Record& record) {
  // Begins as an object, so a record without fields is still answered as an object.
  kehys::Json object = kehys::Json::object();
  scheme::for_each_field<Record>([&](const auto& f, std::size_t) {
    object[std::string(f.key)] = scheme::to_json_value(record.*f.member);
    return true;
  });
  return object;
}

}  // namespace peltovarine::service
