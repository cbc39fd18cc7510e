// Semantic Versioning 2.0.0 versions: parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kehys/error/error.hpp"

namespace kehys {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // dot-separated identifiers, empty when none
  std::string build;        // ignored by precedence

  [[nodiscard]] static Result<SemVer> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  // Precedence per the standard: build metadata is ignored.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace kehys
