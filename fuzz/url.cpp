// The URL parser: parse, parse against a base, serialise and reparse must agree; the setters and
// the form-urlencoded pairs must keep a URL that reparses to itself.
#include "kehys/url/url.hpp"

#include "harness.hpp"

namespace {

// The serialisation is a fixed point of the parser.
void expect_stable(const kehys::Url& url) {
  auto again = kehys::Url::parse(url.href());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == url.href());
  FUZZ_CHECK(again->scheme() == url.scheme());
  FUZZ_CHECK(again->host() == url.host());
  FUZZ_CHECK(again->port_or_default() == url.port_or_default());
  FUZZ_CHECK(again->path() == url.path());
  FUZZ_CHECK(again->query() == url.query());
  FUZZ_CHECK(again->fragment() == url.fragment());
}

constexpr std::string_view kBases[] = {
    "https://app.peltovarine.example/dashboard/decks?x=1#top",
    "kehys://localhost/index.html",
    "http://user:pw@[::1]:8080/a/b/c",
    "file:///C:/dir/file",
    "mailto:someone@example.com",
    "about:blank",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [first, rest] = fuzz::split_line(fuzz::text(data, size));

  if (auto url = kehys::Url::parse(first)) {
    expect_stable(*url);
    auto pairs = url->query_pairs();
    FUZZ_CHECK(kehys::form_urlencoded_parse(kehys::form_urlencoded_serialize(pairs)) == pairs);
    if (!url->has_opaque_path()) {
      kehys::Url changed = *url;
      changed.set_query(rest);
      changed.set_fragment(rest);
      changed.append_query_pair(rest, first);
      expect_stable(changed);
      changed.set_path(rest);
      expect_stable(changed);
    }
  }

  const auto& base_text =
      kBases[first.empty() ? 0 : static_cast<unsigned char>(first[0]) % std::size(kBases)];
  auto base = kehys::Url::parse(base_text);
  FUZZ_CHECK(base.has_value());
  if (auto relative = kehys::Url::parse(rest, *base)) {
    expect_stable(*relative);
    // An absolute result does not depend on the base any more.
    auto absolute = kehys::Url::parse(relative->href(), *base);
    FUZZ_CHECK(absolute && absolute->href() == relative->href());
  } else {
    FUZZ_CHECK(!relative.error().display().empty());
  }
  return 0;
}
