// Conformance of kehys::Url with the Web Platform Tests' URL data (tests/data/wpt-url),
// read at test time: urltestdata.json, toascii.json, setters_tests.json (the setters that
// kehys::Url has: href, pathname, search, hash) and urlencoded-parser-data.json.
//
// Cases that cannot pass are listed in the named skip tables below with their reason; a listed
// case that passes fails the test, so that the tables stay true.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/url/url.hpp"

namespace {

using nlohmann::json;
using namespace std::string_view_literals;

const std::string kDataDir = std::string(TESTDATA_DIR) + "/wpt-url/";

json load(const std::string& name) {
  std::ifstream in(kDataDir + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + kDataDir + name);
  return json::parse(in);
}

// --- Skip tables ----------------------------------------------------------------------------
//
// 1. IDNA. The IDNA step (UTS #46 ToASCII) is libidn2's (kehys/src/url/url_idna.cpp). libidn2
//    validates labels by IDNA2008, which disallows symbols that UTS #46 keeps valid (U+2603
//    SNOWMAN, U+2020 DAGGER): those hosts fail with "invalid international domain name".
// 2. Opaque paths ending in spaces. This copy of the data mixes two revisions of the standard.
//    The merged standard (whatwg/url "Ensure opaque paths always roundtrip", 2025) writes the
//    last space before "?" or "#" of an opaque path as "%20" in the parser, so that
//    "non-special:opaque  ?hi" gives "non-special:opaque %20?hi"; the setters' "search" cases
//    of this data and the current upstream urltestdata.json expect that. The cases below
//    expect the earlier drafts instead (spaces dropped by the parser, or by the hash setter).
const std::string kIdnaReason = "libidn2 applies IDNA2008 validity: symbol disallowed";
const std::string kOpaqueSpaceReason =
    "data predates the merged rule: an opaque path's last space before ? or # is %20";

// Keyed by the input, followed by " @ " and the base when there is one.
const std::map<std::string, std::string> kUrlTestDataSkips = {
    {"ftp://%e2%98%83", kIdnaReason},
    {"https://%e2%98%83", kIdnaReason},
    {"non-special:opaque  ?hi", kOpaqueSpaceReason},
    {"non-special:opaque  #hi", kOpaqueSpaceReason},
};
const std::map<std::string, std::string> kToAsciiSkips = {
    {"a\u2020--", kIdnaReason},
    {"-\u2020", kIdnaReason},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020", kIdnaReason},
};
// Keyed by "<setter> <href> <new value>".
const std::map<std::string, std::string> kSetterSkips = {
    {"hash data:space" + std::string(130, ' ') + "#fragment ", kOpaqueSpaceReason},
    {"hash sc:space    #fragment ", kOpaqueSpaceReason},
    {"hash data:space  ?query#fragment ", kOpaqueSpaceReason},
    {"hash sc:space  ?query#fragment ", kOpaqueSpaceReason},
};

// --- Reading a URL as the URL interface's attributes ----------------------------------------

std::string origin_of(const kehys::Url& url) {
  std::string_view scheme = url.scheme();
  if (scheme == "blob") {
    auto inner = kehys::Url::parse(url.path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
      return origin_of(*inner);
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = std::string(scheme) + "://" + std::string(url.host().value_or(""));
    if (url.port()) out += ":" + std::to_string(*url.port());
    return out;
  }
  return "null";
}

std::string attribute(const kehys::Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "protocol") return std::string(url.scheme()) + ":";
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "hostname") return std::string(url.host().value_or(""));
  if (name == "host") {
    std::string out(url.host().value_or(""));
    if (url.port()) out += ":" + std::to_string(*url.port());
    return out;
  }
  if (name == "port") return url.port() ? std::to_string(*url.port()) : "";
  if (name == "pathname") return std::string(url.path());
  if (name == "search") {
    auto q = url.query();
    return (q && !q->empty()) ? "?" + std::string(*q) : "";
  }
  if (name == "hash") {
    auto f = url.fragment();
    return (f && !f->empty()) ? "#" + std::string(*f) : "";
  }
  if (name == "origin") return origin_of(url);
  if (name == "searchParams") return kehys::form_urlencoded_serialize(url.query_pairs());
  throw std::runtime_error("unknown attribute " + std::string(name));
}

std::string json_text(std::string_view s) {
  return json(std::string(s)).dump(-1, ' ', true);  // ASCII-escaped, for readable messages
}

// Tallies one data file's cases and reports them.
struct Tally {
  std::string name;
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  std::set<std::string> unused_skips;

  explicit Tally(std::string n, const std::map<std::string, std::string>& skips)
      : name(std::move(n)) {
    for (const auto& [key, reason] : skips) unused_skips.insert(key);
  }

  // Records a case's outcome; a skip-listed case must fail.
  void record(const std::map<std::string, std::string>& skips, const std::string& key,
              const std::string& problem) {
    auto skip = skips.find(key);
    if (skip != skips.end()) {
      unused_skips.erase(key);
      if (problem.empty()) {
        ADD_FAILURE() << name << ": skip-listed case now passes, remove it: " << json_text(key);
        ++failed;
      } else {
        ++skipped;
      }
      return;
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << name << ": " << json_text(key) << ": " << problem;
      ++failed;
    }
  }

  ~Tally() {
    for (const auto& key : unused_skips)
      ADD_FAILURE() << name << ": skip-listed case not in the data: " << json_text(key);
    std::cout << "[WPT] " << name << ": " << passed << " passed, " << skipped
              << " skipped (known), " << failed << " failed\n";
  }
};

const char* const kAttributes[] = {"href",   "protocol", "username", "password",
                                   "host",   "hostname", "port",     "pathname",
                                   "search", "hash",     "origin",   "searchParams"};

std::string compare_attributes(const kehys::Url& url, const json& expected) {
  std::ostringstream problems;
  for (const char* name : kAttributes) {
    if (!expected.contains(name)) continue;
    std::string want = expected[name].get<std::string>();
    std::string got = attribute(url, name);
    if (got != want) problems << name << " " << json_text(got) << " != " << json_text(want) << "; ";
  }
  return problems.str();
}

std::expected<kehys::Url, kehys::UrlError> parse_with(const std::string& input, const json& base) {
  if (base.is_null()) return kehys::Url::parse(input);
  auto parsed_base = kehys::Url::parse(base.get<std::string>());
  if (!parsed_base) return std::unexpected(parsed_base.error());
  return kehys::Url::parse(input, *parsed_base);
}

TEST(UrlWpt, UrlTestData) {
  json data = load("urltestdata.json");
  Tally tally("urltestdata.json", kUrlTestDataSkips);
  for (const json& test : data) {
    if (test.is_string()) continue;
    std::string input = test["input"].get<std::string>();
    const json& base = test["base"];
    std::string key = input + (base.is_null() ? "" : " @ " + base.get<std::string>());
    auto url = parse_with(input, base);
    std::string problem;
    if (test.value("failure", false)) {
      if (url) problem = "parsed as " + json_text(url->href()) + ", expected failure";
    } else if (!url) {
      problem = "failed: " + url.error().display();
    } else {
      problem = compare_attributes(*url, test);
      // The serialisation parses back to itself.
      if (problem.empty()) {
        auto again = kehys::Url::parse(url->href());
        if (!again || again->href() != url->href()) problem = "href does not parse back";
      }
    }
    tally.record(kUrlTestDataSkips, key, problem);
  }
}

TEST(UrlWpt, ToAscii) {
  json data = load("toascii.json");
  Tally tally("toascii.json", kToAsciiSkips);
  for (const json& test : data) {
    if (test.is_string()) continue;
    std::string input = test["input"].get<std::string>();
    auto url = kehys::Url::parse("https://" + input + "/x");
    std::string problem;
    if (test["output"].is_null()) {
      if (url) problem = "parsed as " + json_text(url->href()) + ", expected failure";
    } else if (!url) {
      problem = "failed: " + url.error().display();
    } else {
      std::string output = test["output"].get<std::string>();
      json expected = {{"host", output},
                       {"hostname", output},
                       {"pathname", "/x"},
                       {"href", "https://" + output + "/x"}};
      problem = compare_attributes(*url, expected);
    }
    tally.record(kToAsciiSkips, input, problem);
  }
}

// The setters kehys::Url offers, applied as the URL interface's setters would be.
bool apply_setter(kehys::Url& url, std::string_view setter, std::string_view value) {
  if (setter == "href") {
    if (auto parsed = kehys::Url::parse(value)) url = *parsed;
  } else if (setter == "pathname") {
    url.set_path(value);
  } else if (setter == "search") {
    if (value.empty()) {
      url.set_query(std::nullopt);
    } else {
      if (value.front() == '?') value.remove_prefix(1);
      url.set_query(value);
    }
  } else if (setter == "hash") {
    if (value.empty()) {
      url.set_fragment(std::nullopt);
    } else {
      if (value.front() == '#') value.remove_prefix(1);
      url.set_fragment(value);
    }
  } else {
    return false;
  }
  return true;
}

TEST(UrlWpt, Setters) {
  json data = load("setters_tests.json");
  Tally tally("setters_tests.json (href, pathname, search, hash)", kSetterSkips);
  int not_offered = 0;
  for (const auto& [setter, tests] : data.items()) {
    if (setter == "comment") continue;
    for (const json& test : tests) {
      std::string href = test["href"].get<std::string>();
      std::string value = test["new_value"].get<std::string>();
      auto url = kehys::Url::parse(href);
      if (!url) {
        ADD_FAILURE() << "setter test's href does not parse: " << json_text(href);
        continue;
      }
      if (!apply_setter(*url, setter, value)) {
        ++not_offered;
        continue;
      }
      std::string key = setter + " " + href + " " + value;
      tally.record(kSetterSkips, key, compare_attributes(*url, test["expected"]));
    }
  }
  std::cout << "[WPT] setters_tests.json: " << not_offered
            << " cases of setters kehys::Url does not offer (protocol, username, password, host,"
               " hostname, port)\n";
}

// Bounded mutation testing with the WPT inputs as seeds (libFuzzer is not available with this
// machine's clang; the sanitizer preset runs this under ASan and UBSan instead): every mutant
// parses, with and without a base, to an address whose text parses back to itself, or fails
// with a failure text.
TEST(UrlWpt, MutatedInputsParseOrFail) {
  json data = load("urltestdata.json");
  std::vector<std::string> seeds;
  for (const json& test : data)
    if (test.is_object()) seeds.push_back(test["input"].get<std::string>());
  const auto base = kehys::Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f");
  const auto file_base = kehys::Url::parse("file:///C:/dir/file");
  const std::string_view inserts[] = {"/",  "\\", ":",  "@",  "[",    "]",           "%",    "%2e",
                                      ".",  "?",  "#",  "\t", "\0"sv, "\xFF",        "\xC3", "xn--",
                                      "0x", "::", "..", "|",  " ",    "\xE3\x80\x82"};
  std::mt19937 random(7);
  int parsed = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string input = seeds[random() % seeds.size()];
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
      switch (random() % 3) {
        case 0:
          input.insert(at, inserts[random() % std::size(inserts)]);
          break;
        case 1:
          if (at < input.size()) input.erase(at, 1 + random() % 3);
          break;
        default:
          if (at < input.size()) input[at] = static_cast<char>(random() % 256);
          break;
      }
    }
    for (const kehys::Url* against :
         {static_cast<const kehys::Url*>(nullptr), &*base, &*file_base}) {
      auto url = against ? kehys::Url::parse(input, *against) : kehys::Url::parse(input);
      if (!url) {
        ASSERT_FALSE(url.error().display().empty());
        continue;
      }
      ++parsed;
      auto again = kehys::Url::parse(url->href());
      ASSERT_TRUE(again) << json_text(input) << " gave " << json_text(url->href());
      ASSERT_EQ(again->href(), url->href()) << json_text(input);
    }
  }
  EXPECT_GT(parsed, 0);
}

TEST(UrlWpt, UrlencodedParser) {
  json data = load("urlencoded-parser-data.json");
  Tally tally("urlencoded-parser-data.json", {});
  for (const json& test : data) {
    std::string input = test["input"].get<std::string>();
    kehys::QueryPairs expected;
    for (const json& pair : test["output"])
      expected.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    kehys::QueryPairs got = kehys::form_urlencoded_parse(input);
    std::string problem;
    if (got != expected) problem = "pairs differ";
    // The same through a URL's query (where the text is percent-encoded first).
    if (problem.empty()) {
      auto url = kehys::Url::parse("https://example.com/");
      url->set_query(input);
      if (url->query_pairs() != expected) problem = "pairs through a URL's query differ";
    }
    tally.record({}, input, problem);
  }
}

}  // namespace
