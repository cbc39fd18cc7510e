// URL patterns after the URL Pattern standard: the constructor-string form without a base URL,
// case-sensitive, limited to literal text and "*" wildcards. Anything richer (named groups,
// regular expressions, "{}" groups, modifiers) is refused at compile time, never misread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/error/error.hpp"
#include "kehys/url/url.hpp"

namespace kehys {

// The components a constructor string names; a missing one means "match anything".
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

// Splits a constructor string ("https://example.com/*") into its component patterns.
[[nodiscard]] Result<UrlPatternInit> parse_url_pattern_string(std::string_view input);

class UrlPattern {
 public:
  [[nodiscard]] static Result<UrlPattern> parse(std::string_view input);
  [[nodiscard]] static Result<UrlPattern> create(const UrlPatternInit& init);

  [[nodiscard]] bool matches(const Url& url) const;
  // The one origin whose pages the pattern can match, serialised as a document reports its own
  // ("https://example.com:8443"): none when its protocol, host or port holds a wildcard.
  [[nodiscard]] std::optional<std::string> fixed_origin() const;

  // One component compiled: literal runs separated by wildcards.
  class Component {
   public:
    [[nodiscard]] bool matches(std::string_view value) const;
    // The text the component matches when it holds no wildcard.
    [[nodiscard]] std::optional<std::string_view> literal() const;

   private:
    friend class UrlPattern;
    // Literal texts with a wildcard between each neighbouring pair; a leading or trailing empty
    // text means the component starts or ends with a wildcard.
    std::vector<std::string> literals_;
  };

 private:
  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace kehys
