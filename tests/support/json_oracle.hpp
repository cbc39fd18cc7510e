// nlohmann's parser as the judge of parse_arguments, for the unit tests and the fuzz harness:
// the same value down to each number's type, with a binary value exactly where nlohmann built
// a long array of byte numbers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kehys/json/json.hpp"
#include "kehys/json/json_bytes.hpp"

namespace test_support {

// Only plain digit tokens become unsigned integers in nlohmann, so its type tells a byte item.
inline bool long_byte_array(const kehys::Json& value) {
  if (!value.is_array() || value.size() < kehys::kMinBinaryArrayItems) return false;
  for (const auto& item : value)
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return false;
  return true;
}

// Whether ours is theirs with every long byte array as a binary value. Walks with a stack of
// its own: values of any depth.
inline bool same_as_nlohmann(const kehys::Json& ours, const kehys::Json& theirs) {
  using kehys::Json;
  std::vector<std::pair<const Json*, const Json*>> pending{{&ours, &theirs}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (long_byte_array(*b) != a->is_binary()) return false;
    if (a->is_binary()) {
      const auto& bytes = a->get_binary();
      if (bytes.has_subtype() || bytes.size() != b->size()) return false;
      for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != (*b)[i].get<std::uint64_t>()) return false;
      continue;
    }
    if (a->type() != b->type() || a->size() != b->size()) return false;
    if (a->is_object()) {
      for (auto x = a->begin(), y = b->begin(); x != a->end(); ++x, ++y) {
        if (x.key() != y.key()) return false;
        pending.emplace_back(&x.value(), &y.value());
      }
    } else if (a->is_array()) {
      for (std::size_t i = 0; i < a->size(); ++i) pending.emplace_back(&(*a)[i], &(*b)[i]);
    } else if (*a != *b) {
      return false;
    }
  }
  return true;
}

inline std::string nlohmann_text(const kehys::Json& value) {
  return value.dump(-1, ' ', false, kehys::Json::error_handler_t::replace);
}

inline std::string written(const kehys::Json& value) {
  std::string out;
  kehys::write_json(out, value);
  return out;
}

}  // namespace test_support
