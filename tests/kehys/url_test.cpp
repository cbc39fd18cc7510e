// kehys::Url beyond the WPT data: the failure texts, the component readers and setters that
// the shell uses, query pairs, key parsing cases, and bad input.
#include "kehys/url/url.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

using kehys::Url;
using kehys::UrlError;
using Kind = kehys::UrlError::Kind;
using namespace std::string_view_literals;

Url must_parse(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text << ": " << (url ? "" : url.error().display());
  return url ? *url : Url();
}

TEST(Url, FailureTextsAreTheFixedOnes) {
  struct Case {
    Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {Kind::EmptyHost, "empty host"},
      {Kind::IdnaError, "invalid international domain name"},
      {Kind::InvalidPort, "invalid port number"},
      {Kind::InvalidIpv4Address, "invalid IPv4 address"},
      {Kind::InvalidIpv6Address, "invalid IPv6 address"},
      {Kind::InvalidDomainCharacter, "invalid domain character"},
      {Kind::RelativeUrlWithoutBase, "relative URL without a base"},
      {Kind::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {Kind::TooLong, "URLs more than 4 GB are not supported"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlError{c.kind}.display(), c.text);
}

TEST(Url, EachFailureGivesItsText) {
  struct Case {
    const char* input;
    const char* base;  // nullptr: none
    const char* text;
  };
  const Case cases[] = {
      {"http://", nullptr, "empty host"},
      {"http:", nullptr, "empty host"},
      {"https://user@/x", nullptr, "empty host"},
      {"http://:80/", nullptr, "empty host"},
      {"http://%C2%AD/", nullptr, "empty host"},  // maps to nothing
      {"http://xn--a/", nullptr, "invalid international domain name"},
      {"http://\xE2\x98\x83.example/", nullptr, "invalid international domain name"},
      {"http://\xFF.example/", nullptr, "invalid international domain name"},  // U+FFFD
      {"http://example.com:65536/", nullptr, "invalid port number"},
      {"http://example.com:8a/", nullptr, "invalid port number"},
      {"http://example.com:99999999999999999999/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
      {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://[::1.2.3]/", nullptr, "invalid IPv6 address"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"http://ex%25ample/", nullptr, "invalid domain character"},
      {"http://a%00b/", nullptr, "invalid domain character"},
      {"http://\xC3\xA4<b/", nullptr, "invalid domain character"},
      {"sc://a b/", nullptr, "invalid domain character"},
      {"dashboard", nullptr, "relative URL without a base"},
      {"/dashboard", nullptr, "relative URL without a base"},
      {"", nullptr, "relative URL without a base"},
      {"x", "mailto:someone", "relative URL with a cannot-be-a-base base"},
      {"/x", "about:blank", "relative URL with a cannot-be-a-base base"},
  };
  for (const auto& c : cases) {
    std::expected<Url, UrlError> url;
    if (c.base) {
      url = Url::parse(c.input, must_parse(c.base));
    } else {
      url = Url::parse(c.input);
    }
    ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
    EXPECT_EQ(url.error().display(), c.text) << c.input;
  }
}

TEST(Url, TextsOf4GiBOrMoreAreRefused) {
  // A 4 GiB read-only mapping of zero pages; the parser refuses it before reading.
  constexpr std::size_t kSize = std::size_t{1} << 32;
  void* memory =
      mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  std::string_view huge(static_cast<const char*>(memory), kSize);
  auto url = Url::parse(huge);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().display(), "URLs more than 4 GB are not supported");
  auto relative = Url::parse(huge, must_parse("https://example.com/"));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().kind, Kind::TooLong);
  munmap(memory, kSize);
}

TEST(Url, ReadsComponents) {
  Url url = must_parse("HTTPS://User:Pa%20ss@Example.COM:443/a/./b/../c?x=1&y#frag");
  EXPECT_EQ(url.href(), "https://User:Pa%20ss@example.com/a/c?x=1&y#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "User");
  EXPECT_EQ(url.password(), "Pa%20ss");
  EXPECT_EQ(url.host(), "example.com");
  EXPECT_EQ(url.port(), std::nullopt);  // the default port is not kept
  EXPECT_EQ(url.port_or_default(), 443);
  EXPECT_EQ(url.path(), "/a/c");
  EXPECT_EQ(url.query(), "x=1&y");
  EXPECT_EQ(url.fragment(), "frag");
  EXPECT_FALSE(url.has_opaque_path());

  Url explicit_port = must_parse("http://example.com:8080");
  EXPECT_EQ(explicit_port.href(), "http://example.com:8080/");
  EXPECT_EQ(explicit_port.port(), 8080);
  EXPECT_EQ(explicit_port.port_or_default(), 8080);

  Url blank = must_parse("about:blank");
  EXPECT_EQ(blank.scheme(), "about");
  EXPECT_EQ(blank.host(), std::nullopt);
  EXPECT_EQ(blank.port_or_default(), std::nullopt);
  EXPECT_EQ(blank.path(), "blank");
  EXPECT_TRUE(blank.has_opaque_path());

  EXPECT_EQ(must_parse("http://h/?").query(), "");
  EXPECT_EQ(must_parse("http://h/").query(), std::nullopt);
  EXPECT_EQ(must_parse("http://h/#").fragment(), "");
  EXPECT_EQ(must_parse("http://h/").fragment(), std::nullopt);
  EXPECT_EQ(must_parse("sc:").path(), "");
  EXPECT_EQ(must_parse("sc://h").path(), "");
  EXPECT_EQ(must_parse("file:///x").host(), "");
  EXPECT_EQ(must_parse("ftp://h").port_or_default(), 21);
  EXPECT_EQ(must_parse("ws://h").port_or_default(), 80);
  EXPECT_EQ(must_parse("wss://h").port_or_default(), 443);
  EXPECT_EQ(must_parse("file:///x").port_or_default(), std::nullopt);
  EXPECT_EQ(must_parse("sc://h:7/").port_or_default(), 7);
}

TEST(Url, DevelopmentAddressOfTheConfiguration) {
  Url url = must_parse("http://localhost:1420/");
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.host(), "localhost");
  EXPECT_EQ(url.port(), 1420);
  EXPECT_EQ(url.path(), "/");
}

TEST(Url, ParsesKeyCases) {
  struct Case {
    const char* input;
    const char* base;  // nullptr: none
    const char* href;
  };
  const char* rfc = "http://a/b/c/d;p?q";
  const Case cases[] = {
      // RFC 3986's reference resolution examples, as the URL Standard resolves them.
      {"g:h", rfc, "g:h"},
      {"g", rfc, "http://a/b/c/g"},
      {"./g", rfc, "http://a/b/c/g"},
      {"g/", rfc, "http://a/b/c/g/"},
      {"/g", rfc, "http://a/g"},
      {"//g", rfc, "http://g/"},
      {"?y", rfc, "http://a/b/c/d;p?y"},
      {"g?y", rfc, "http://a/b/c/g?y"},
      {"#s", rfc, "http://a/b/c/d;p?q#s"},
      {"g#s", rfc, "http://a/b/c/g#s"},
      {";x", rfc, "http://a/b/c/;x"},
      {"", rfc, "http://a/b/c/d;p?q"},
      {".", rfc, "http://a/b/c/"},
      {"..", rfc, "http://a/b/"},
      {"../g", rfc, "http://a/b/g"},
      {"../../../g", rfc, "http://a/g"},
      {"/./g", rfc, "http://a/g"},
      {"g.", rfc, "http://a/b/c/g."},
      {"..g", rfc, "http://a/b/c/..g"},
      {"g/../h", rfc, "http://a/b/c/h"},
      {"%2e%2E/g", rfc, "http://a/b/g"},
      {"\\\\other\\x", rfc, "http://other/x"},
      {"https:x", rfc, "https://x/"},
      {"http:x", rfc, "http://a/b/c/x"},
      {"/dashboard/x", "https://app.example:8443/a", "https://app.example:8443/dashboard/x"},
      {"//other/dashboard", "https://app.example/", "https://other/dashboard"},
      {"#top", "mailto:a@b", "mailto:a@b#top"},
      // Hosts: IPv4 in all its forms, IPv6 compressed, domains lower-cased and IDNA.
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
      {"http://4294967295/", nullptr, "http://255.255.255.255/"},
      {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
      {"http://foo.09/", nullptr, nullptr},  // "09" is not octal: failure
      {"http://0x/", nullptr, "http://0.0.0.0/"},
      {"http://foo.0x/", nullptr, nullptr},
      {"sc://1.2.3.999/", nullptr, "sc://1.2.3.999/"},  // opaque host: no IPv4 parsing
      {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
      {"http://[ABCD::]/", nullptr, "http://[abcd::]/"},
      {"http://EXAMPLE.com./", nullptr, "http://example.com./"},
      {"http://B\u00FCcher.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"http://\uFF21\u3002com/", nullptr, "http://a.com/"},        // full width
      {"http://fa\xC3\x9F.de/", nullptr, "http://xn--fa-hia.de/"},  // non-transitional
      {"http://%41.com/", nullptr, "http://a.com/"},
      {"http://-x.ab--c/", nullptr, "http://-x.ab--c/"},  // CheckHyphens is false
      // Percent-encoding per component.
      {"http://h/\xC3\xA4 b\"<>`{}^", nullptr, "http://h/%C3%A4%20b%22%3C%3E%60%7B%7D%5E"},
      {"http://h/?a b'\"<>", nullptr, "http://h/?a%20b%27%22%3C%3E"},
      {"sc://h/?a b'", nullptr, "sc://h/?a%20b'"},
      {"http://h/#a b`\xC3\xA4", nullptr, "http://h/#a%20b%60%C3%A4"},
      {"http://us er:p@ss@h/", nullptr, "http://us%20er:p%40ss@h/"},
      {"http://h/%zz%", nullptr, "http://h/%zz%"},
      {"mailto:A b\x01z", nullptr, "mailto:A b%01z"},
      // White space and controls.
      {" \t http://h/a\tb\nc\r \x01", nullptr, "http://h/abc"},
      {"http://h/\x7F", nullptr, "http://h/%7F"},
      // file URLs and Windows drive letters.
      {"file:///C:/x/../..", nullptr, "file:///C:/"},
      {"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar"},
      {"file://localhost/x", nullptr, "file:///x"},
      {"file://host/share", nullptr, "file://host/share"},
      {"file:C|/x", nullptr, "file:///C:/x"},
      {"/d", "file:///C:/a/b", "file:///C:/d"},
      {"..", "file:///C:/a", "file:///C:/"},
      {"x", "file:///a/b", "file:///a/x"},
      // Non-special URLs.
      {"sc://h", nullptr, "sc://h"},
      {"sc:/a/b", nullptr, "sc:/a/b"},
      {"sc:/.//p", nullptr, "sc:/.//p"},
      {"sc:opaque", nullptr, "sc:opaque"},
      {"SC://H/", nullptr, "sc://H/"},
      {"javascript:alert(1)", nullptr, "javascript:alert(1)"},
      {"kehys://localhost/?offline=1", nullptr, "kehys://localhost/?offline=1"},
  };
  for (const auto& c : cases) {
    std::expected<Url, UrlError> url;
    if (c.base) {
      url = Url::parse(c.input, must_parse(c.base));
    } else {
      url = Url::parse(c.input);
    }
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error().display();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(Url, SetPathFollowsThePathnameSetter) {
  Url url = must_parse("https://h:8443/x/y?q#f");
  url.set_path("/dashboard");
  EXPECT_EQ(url.href(), "https://h:8443/dashboard?q#f");
  url.set_path("a b/../c");
  EXPECT_EQ(url.href(), "https://h:8443/c?q#f");
  url.set_path("");
  EXPECT_EQ(url.href(), "https://h:8443/?q#f");
  url.set_path("/p?x#y");  // "?" and "#" are path characters here
  EXPECT_EQ(url.path(), "/p%3Fx%23y");
  EXPECT_EQ(url.query(), "q");

  Url opaque = must_parse("mailto:a@b");
  opaque.set_path("/x");
  EXPECT_EQ(opaque.href(), "mailto:a@b");  // opaque paths cannot be set
}

TEST(Url, SetQueryAndFragment) {
  Url url = must_parse("https://h/d#top");
  url.set_query("desktop=1");
  EXPECT_EQ(url.href(), "https://h/d?desktop=1#top");
  url.set_query("a b#c");
  EXPECT_EQ(url.href(), "https://h/d?a%20b%23c#top");
  url.set_query("");
  EXPECT_EQ(url.href(), "https://h/d?#top");
  EXPECT_EQ(url.query(), "");
  url.set_query(std::nullopt);
  EXPECT_EQ(url.href(), "https://h/d#top");
  url.set_fragment(std::nullopt);
  EXPECT_EQ(url.href(), "https://h/d");
  url.set_fragment("a b");
  EXPECT_EQ(url.href(), "https://h/d#a%20b");
  url.set_fragment("");
  EXPECT_EQ(url.href(), "https://h/d#");
  EXPECT_EQ(url.fragment(), "");
}

TEST(Url, AppendsQueryPairsBeforeTheFragment) {
  struct Case {
    const char* input;
    const char* name;
    const char* value;
    const char* href;
  };
  const Case cases[] = {
      {"https://h/d", "desktop", "1", "https://h/d?desktop=1"},
      {"https://h/d?", "desktop", "1", "https://h/d?desktop=1"},
      {"https://h/d?x=1#top", "desktop", "1", "https://h/d?x=1&desktop=1#top"},
      {"https://h/d?desktop=0", "desktop", "1", "https://h/d?desktop=0&desktop=1"},
      {"kehys://localhost/?offline=1", "return_to", "a b&c",
       "kehys://localhost/?offline=1&return_to=a+b%26c"},
      {"kehys://localhost/?offline=1", "return_to", "", "kehys://localhost/?offline=1&return_to="},
      {"https://h/", "n m", "\xC3\xA9*-._~!", "https://h/?n+m=%C3%A9*-._%7E%21"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.input);
    url.append_query_pair(c.name, c.value);
    EXPECT_EQ(url.href(), c.href) << c.input;
  }
}

TEST(Url, QueryPairsDecodeFormUrlencoded) {
  Url url = must_parse("https://h/?a=1&b=x+y&&c&desktop=%31&=v&d=%zz&e=%C3%A9#f");
  kehys::QueryPairs expected = {{"a", "1"}, {"b", "x y"}, {"c", ""},        {"desktop", "1"},
                                {"", "v"},  {"d", "%zz"}, {"e", "\xC3\xA9"}};
  EXPECT_EQ(url.query_pairs(), expected);
  EXPECT_TRUE(must_parse("https://h/").query_pairs().empty());
  EXPECT_TRUE(must_parse("https://h/?").query_pairs().empty());
}

TEST(Url, FormUrlencodedSerializer) {
  EXPECT_EQ(kehys::form_urlencoded_encode("a b&c"), "a+b%26c");
  EXPECT_EQ(kehys::form_urlencoded_encode("AZaz09*-._"), "AZaz09*-._");
  EXPECT_EQ(kehys::form_urlencoded_encode("~+=/?#%"), "%7E%2B%3D%2F%3F%23%25");
  EXPECT_EQ(kehys::form_urlencoded_encode("\xE2\x82\xAC"), "%E2%82%AC");
  EXPECT_EQ(kehys::form_urlencoded_encode("\xFF"), "%EF%BF%BD");  // invalid UTF-8: U+FFFD
  EXPECT_EQ(kehys::form_urlencoded_serialize({{"a", "1"}, {"b c", "d&e"}, {"", ""}}),
            "a=1&b+c=d%26e&=");
  EXPECT_EQ(kehys::form_urlencoded_serialize({}), "");
}

TEST(Url, EqualityIsBySerialisation) {
  EXPECT_EQ(must_parse("HTTP://H:80/"), must_parse("http://h/"));
  EXPECT_NE(must_parse("http://h/"), must_parse("http://h/#"));
}

// --- Bad input: never a crash, always an address or a failure text -------------------------

void expect_address_or_failure(std::string_view input) {
  auto url = Url::parse(input);
  if (url) {
    // What the parser writes parses back to itself.
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << "href of " << url->href() << " does not parse";
    EXPECT_EQ(again->href(), url->href());
  } else {
    EXPECT_FALSE(url.error().display().empty());
  }
}

TEST(UrlBadInput, ControlCharactersAndBadEscapes) {
  for (std::string_view input :
       {"http://h/\0x"sv, "\0\0\0"sv, "http://h\0/"sv, "sc://\x01/"sv, "http://h/%"sv,
        "http://h/%%%41%4"sv, "http://%/"sv, "http://%41%/"sv, "http://h?%\x7F#%\x80"sv}) {
    expect_address_or_failure(input);
  }
  EXPECT_EQ(must_parse("http://h/\0x"sv).path(), "/%00x");
}

TEST(UrlBadInput, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(must_parse("http://h/\xFF\xC3(\xE2\x82").path(), "/%EF%BF%BD%EF%BF%BD(%EF%BF%BD");
  EXPECT_EQ(must_parse("http://h/?\xED\xA0\x80").query(), "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(must_parse("sc:\xC0\xAF").path(), "%EF%BF%BD%EF%BF%BD");
  for (std::string_view input : {"http://\xFF/", "\xFF:x", "http://h:\xFF/", "\xF0\x9F\x98"})
    expect_address_or_failure(input);
}

TEST(UrlBadInput, LongTexts) {
  for (std::size_t size : {std::size_t{4096}, std::size_t{1} << 20}) {
    std::string long_path = "https://h/" + std::string(size, 'a');
    EXPECT_EQ(must_parse(long_path).path().size(), size + 1);
    std::string long_host = "https://" + std::string(size, 'b') + "/";
    EXPECT_EQ(must_parse(long_host).host()->size(), size);
    std::string long_idn = "https://";
    for (std::size_t i = 0; i < size / 2; ++i) long_idn += "\xC3\xA4";
    expect_address_or_failure(long_idn);
    std::string long_query = "https://h/?" + std::string(size, '%');
    EXPECT_EQ(must_parse(long_query).query()->size(), size);
    std::string spaces = "https://h/" + std::string(size, ' ') + "x";
    EXPECT_EQ(must_parse(spaces).path().size(), 3 * size + 2);
    expect_address_or_failure(std::string(size, '/'));
    expect_address_or_failure(std::string(size, '\xFF'));
    expect_address_or_failure("http://[" + std::string(size, ':') + "]");
    expect_address_or_failure("http://" + std::string(size, '.'));
    expect_address_or_failure("http://" + std::string(size, '1'));
  }
}

// A bounded random-input test (the sanitizer preset runs it under ASan and UBSan): inputs built
// from URL syntax, hosts of every kind and stray bytes, parsed with and without a base.
TEST(UrlBadInput, RandomInputsParseOrFail) {
  const std::string_view pieces[] = {
      "http:"sv,
      "https:"sv,
      "file:"sv,
      "sc:"sv,
      "//"sv,
      "/"sv,
      "\\"sv,
      "?"sv,
      "#"sv,
      "@"sv,
      ":"sv,
      "."sv,
      ".."sv,
      "%2e"sv,
      "%"sv,
      "%41"sv,
      "["sv,
      "]"sv,
      "::"sv,
      "1"sv,
      "0x"sv,
      "255"sv,
      "a"sv,
      "B"sv,
      "xn--"sv,
      "xn--zca"sv,
      "\xC3\x9F"sv,
      "\xE2\x80\x8D"sv,
      "\xD8\xA7"sv,
      "\xFF"sv,
      "\0"sv,
      " "sv,
      "\t"sv,
      "|"sv,
      "C:"sv,
      "c|"sv,
      "localhost"sv,
      "\xEF\xBC\x8E"sv,
      "-"sv,
      "^"sv,
      "'"sv,
      "\x7F"sv,
      "\xE3\x80\x82"sv,
      "\xF0\x9F\x98\x80"sv,
  };
  Url bases[] = {must_parse("https://app.example/a/b?q#f"), must_parse("file:///C:/x/y"),
                 must_parse("sc://h/p"), must_parse("mailto:x")};
  std::mt19937 random(20240607);
  for (int i = 0; i < 20000; ++i) {
    std::string input;
    int count = static_cast<int>(random() % 12);
    for (int j = 0; j < count; ++j) input += pieces[random() % std::size(pieces)];
    expect_address_or_failure(input);
    auto relative = Url::parse(input, bases[random() % std::size(bases)]);
    if (relative) {
      auto again = Url::parse(relative->href());
      ASSERT_TRUE(again) << relative->href();
      EXPECT_EQ(again->href(), relative->href()) << input;
    } else {
      EXPECT_FALSE(relative.error().display().empty());
    }
  }
}

}  // namespace
