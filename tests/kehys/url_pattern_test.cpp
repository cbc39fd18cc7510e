#include "kehys/url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kehys/access/command_table.hpp"

namespace {

TEST(UrlPatternString, SplitsAConstructorStringIntoComponents) {
  // ":pw" would be a named group and "*?" a modifier, so the separators need care here.
  auto init = kehys::parse_url_pattern_string("https://user\\:pw@app.example:8080/p/x?q=1#top");
  ASSERT_TRUE(init) << init.error().display();
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->username, "user");
  EXPECT_EQ(init->password, "pw");
  EXPECT_EQ(init->hostname, "app.example");
  EXPECT_EQ(init->port, "8080");
  EXPECT_EQ(init->pathname, "/p/x");
  EXPECT_EQ(init->search, "q=1");
  EXPECT_EQ(init->hash, "top");

  auto origin = kehys::parse_url_pattern_string("https://app.example/*");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->hostname, "app.example");
  EXPECT_EQ(origin->port, "");  // a named host with no port means the default port only
  EXPECT_EQ(origin->pathname, "/*");
  EXPECT_FALSE(origin->username || origin->password || origin->search || origin->hash);

  auto ipv6 = kehys::parse_url_pattern_string("http://[::1]:8080/");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->hostname, "[::1]");
  EXPECT_EQ(ipv6->port, "8080");
}

struct MatchCase {
  std::string_view pattern;
  std::string_view url;
  bool matches;
};

class RemotePatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RemotePatternMatch, MatchesComponentWise) {
  const MatchCase& c = GetParam();
  auto pattern = kehys::compile_remote_pattern(c.pattern);
  ASSERT_TRUE(pattern) << pattern.error().display();
  auto url = kehys::Url::parse(c.url);
  ASSERT_TRUE(url) << c.url;
  EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
}

constexpr std::string_view kService = "https://app.peltovarine.example/*";

INSTANTIATE_TEST_SUITE_P(
    OriginWithWildcardPath, RemotePatternMatch,
    testing::Values(
        MatchCase{kService, "https://app.peltovarine.example", true},
        MatchCase{kService, "https://app.peltovarine.example/", true},
        MatchCase{kService, "https://app.peltovarine.example/dashboard?desktop=1#x", true},
        MatchCase{kService, "https://app.peltovarine.example/a/b/c?#", true},
        MatchCase{kService, "https://app.peltovarine.example:443/desktop/auth/callback", true},
        MatchCase{kService, "https://APP.PeltoVarine.example/", true},
        MatchCase{kService, "http://app.peltovarine.example/", false},
        MatchCase{kService, "wss://app.peltovarine.example/", false},
        MatchCase{kService, "https://app.peltovarine.example:8443/", false},
        MatchCase{kService, "https://evil.example/app.peltovarine.example/", false},
        MatchCase{kService, "https://app.peltovarine.example.evil.example/", false},
        MatchCase{kService, "https://sub.app.peltovarine.example/", false},
        MatchCase{kService, "kehys://localhost/index.html", false}));

INSTANTIATE_TEST_SUITE_P(
    OtherShapes, RemotePatternMatch,
    testing::Values(
        MatchCase{"https://app.example", "https://app.example/any/path?q#h", true},
        MatchCase{"https://app.example/", "https://app.example/any", true},
        MatchCase{"HTTPS://App.Example/*", "https://app.example/x", true},
        MatchCase{"https://localhost:8443/*", "https://localhost:8443/x", true},
        MatchCase{"https://localhost:8443/*", "https://localhost/x", false},
        MatchCase{"https://app.example:443/*", "https://app.example/x", true},
        MatchCase{"https://*.example.com/*", "https://a.b.example.com/", true},
        MatchCase{"https://*.example.com/*", "https://example.com/", false},
        MatchCase{"https://app.example/dashboard/*", "https://app.example/dashboard/x", true},
        MatchCase{"https://app.example/dashboard/*", "https://app.example/other", false},
        MatchCase{"https://app.example/Dashboard", "https://app.example/dashboard", false},
        MatchCase{"https://app.example/a\\*b", "https://app.example/a*b", true},
        MatchCase{"https://app.example/a\\*b", "https://app.example/aXb", false},
        MatchCase{"https://app.example/p?desktop=1", "https://app.example/p?desktop=1", true},
        MatchCase{"https://app.example/p?desktop=1", "https://app.example/p?desktop=2", false},
        MatchCase{"https://app.example/p#top", "https://app.example/p?any#top", true},
        MatchCase{"https://app.example/p#top", "https://app.example/p#end", false},
        MatchCase{"https://app.example/a b", "https://app.example/a%20b", true},
        MatchCase{"http://[\\:\\:1]:8080/*", "http://[::1]:8080/x", true},
        MatchCase{"*://app.example/*", "wss://app.example/x", true}));

TEST(UrlPatternOrigin, IsTheOneOriginAPatternCanMatchOrNone) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://app.example/*", "https://app.example"},
      {"https://app.example:8443/*", "https://app.example:8443"},
      {"https://app.example:443/*", "https://app.example"},  // the default port is no port
      {"https://APP.example/dashboard/*", "https://app.example"},
      {"https://*.example/*", std::nullopt},
      {"http*://app.example/*", std::nullopt},
      {"https://app.example:*/*", std::nullopt},
  };
  for (const auto& [text, origin] : cases) {
    SCOPED_TRACE(text);
    auto pattern = kehys::compile_remote_pattern(text);
    ASSERT_TRUE(pattern) << pattern.error().display();
    EXPECT_EQ(pattern->fixed_origin(), origin);
  }
}

TEST(UrlPatternCompile, RefusesWhatItDoesNotImplement) {
  for (std::string_view text : {
           "https://app.example/:id",      // named group
           "https://app.example/(\\d+)",   // regular expression
           "https://{app,www}.example/*",  // group
           "https://app.example/*+",       // modifier
           "https://app.example/**",       // modifier
           "https://app.example/*?",       // "?" after a wildcard is a modifier
           "http://[::1]/*",               // unescaped ":" in a pattern
           "/relative/*",                  // no protocol and no base URL
           "https://app.example:99999/*",  // port out of range
           "https://app.example:80a/*",    // not a port
           "https://exa mple.com/*",       // forbidden host code point
           "ht tp://app.example/*",        // not a scheme
       }) {
    auto pattern = kehys::compile_remote_pattern(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_FALSE(pattern.error().display().empty());
  }
}

}  // namespace
