/*
 * Parses, prints and orders semantic versions. Parsing cuts the optional suffixes off the end
 * first, checks their identifiers and then reads the three numbers of the core. The ordering
 * relies on those checks: it compares numeric identifiers as text, which is right only without
 * leading zeros.
 */
#include "kehys/app/semver.hpp"

#include <charconv>
#include <tuple>
#include <vector>

namespace kehys {

namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one empty part. That
// is how valid_identifiers refuses a bare "+" or "-" suffix.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    // Without a further dot the count is huge, and substr cuts it to the rest of the text.
    parts.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Identifiers are non-empty [0-9A-Za-z-]; numeric pre-release identifiers have no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (auto id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_alnum_or_hyphen(c)) return false;
    if (numeric_without_leading_zero && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return false;
  }
  return true;
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_numeric(s)) return std::unexpected(Error("invalid " + std::string(what) + " version"));
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected(Error("leading zero in " + std::string(what) + " version"));
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Only digits get this far, so a failure means a number above the 64-bit range.
  if (ec != std::errc() || end != s.data() + s.size())
    return std::unexpected(Error(std::string(what) + " version out of range"));
  return value;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // Build metadata goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    if (!valid_identifiers(v.build, false)) return std::unexpected(Error("invalid build metadata"));
    text = text.substr(0, plus);
  }
  // The first hyphen splits, so "1.0.0-x-y" has the pre-release "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = text.substr(dash + 1);
    if (!valid_identifiers(v.pre_release, true))
      return std::unexpected(Error("invalid pre-release"));
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::unexpected(Error("expected major.minor.patch"));
  auto major = parse_number(core[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  auto s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty field stands for an absent suffix, since parse refuses empty ones.
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build.empty()) s += "+" + build;
  return s;
}

// Build metadata takes no part, so versions that differ only there compare as equivalent.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // A version with a pre-release ranks below the same version without one.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  auto x = split_dots(a.pre_release), y = split_dots(b.pre_release);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    bool xn = is_numeric(x[i]), yn = is_numeric(y[i]);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger, so 9 ranks below 10. Comparing
      // lengths and then digits also works for numbers too long for any integer type.
      if (x[i].size() != y[i].size()) return x[i].size() <=> y[i].size();
      if (auto c = x[i].compare(y[i]); c != 0) return c <=> 0;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters or hyphens, so "1" comes before "alpha".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x[i].compare(y[i]); c != 0) {
      return c <=> 0;
    }
  }
  // With all shared identifiers equal, the longer list wins: "alpha" ranks below "alpha.1".
  return x.size() <=> y.size();
}

}  // namespace kehys
