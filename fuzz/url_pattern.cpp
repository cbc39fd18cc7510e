// The URL pattern compiler and matcher: any pattern text against any address text; a pattern
// built from an address's own scheme and domain must match it, and one with another domain not.
#include "kehys/url/url_pattern.hpp"

#include <algorithm>

#include "harness.hpp"
#include "kehys/url/url.hpp"

namespace {

bool plain(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [pattern_text, address_text] = fuzz::split_line(fuzz::text(data, size));
  (void)kehys::parse_url_pattern_string(pattern_text);
  auto pattern = kehys::UrlPattern::parse(pattern_text);
  auto address = kehys::Url::parse(address_text);
  if (pattern && address) (void)pattern->matches(*address);

  if (address && address->host() && plain(*address->host()) && plain(address->scheme()) &&
      !address->port() && address->path().starts_with("/")) {
    std::string host(*address->host());
    std::string scheme(address->scheme());
    auto own = kehys::UrlPattern::parse(scheme + "://" + host + "/*");
    FUZZ_CHECK(own.has_value());
    FUZZ_CHECK(own->matches(*address));
    // The same host as a subdomain of another domain, or with a suffix, is another host.
    auto suffixed = kehys::UrlPattern::parse(scheme + "://" + host + ".evil.test/*");
    FUZZ_CHECK(suffixed && !suffixed->matches(*address));
  }
  return 0;
}
