// Edge cases of the service base URL, the same-origin rule, the service's and the
// local pages, and dashboard addresses.
#include "src/navigation/addresses.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/origins.hpp"

namespace {

namespace nav = peltovarine::navigation;
using kehys::Url;

// EXPECT rather than ASSERT, because ASSERT_* needs a function returning void. A bad address is
// recorded as a failure with its text, and the caller goes on with a default Url, so one broken
// row doesn't hide the results of the rows after it.
Url must_parse(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url) << text << ": " << (url ? "" : url.error().display());
  return url ? *url : Url();
}

// The service base URL of this build, and addresses on it.
std::string service() {
  return peltovarine::service_base_url();
}
Url service_url(const std::string& path) {
  return must_parse(service() + path);
}
// The host of the service origin, for addresses on it with another scheme or port.
std::string service_host() {
  // The host is dereferenced unchecked, which holds as long as the service base URL has one. The
  // std::string is built while the temporary Url is still alive, so the result does not depend on
  // it.
  return std::string(*service_url("/").host());
}

// Written without a trailing slash, so cases can append a path that starts with "/". It is a
// trusted page origin but not the service: the service, dashboard and signed-out checks all answer
// false for it.
const std::string kDevOrigin = "https://dev.peltovarine.example";
const std::string kLocal(nav::kLocalOrigin);

TEST(Addresses, SameOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The "sc" scheme has no default port, so a missing port and port 1 differ. The two IPv6
  // spellings are one address, and the written port 80 is the http default. Addresses without a
  // host, such as about:blank and about:srcdoc, count as the same origin with each other but not
  // with an https page.
  const Case cases[] = {
      {"https://h.example:443/a", "https://h.example/b", true},
      {"http://h.example:80/", "http://h.example/", true},
      {"http://h.example/", "https://h.example/", false},
      {"https://h.example:8443/", "https://h.example/", false},
      {"https://h.example:8443/x", "https://h.example:8443/y?z#w", true},
      {"https://user:pw@h.example/", "https://h.example/", true},
      {"https://H.EXAMPLE/", "https://h.example/", true},
      {"https://h.example/", "https://other.example/", false},
      {"about:blank", "about:blank", true},
      {"about:blank", "about:srcdoc", true},
      {"about:blank", "https://h.example/", false},
      {"sc://h:1/", "sc://h:1/x", true},
      {"sc://h/", "sc://h:1/", false},
      {"http://[::1]:80/", "http://[0:0::1]/", true},
      {"kehys://localhost/", "kehys://localhost/?offline=1", true},
      {"kehys://localhost/", "http://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nav::same_origin(must_parse(c.a), must_parse(c.b)), c.same) << c.a << " " << c.b;
    // Asked in both directions, since a rule that favoured one argument, for example by filling in
    // the default port on one side only, would pass the first check alone.
    EXPECT_EQ(nav::same_origin(must_parse(c.b), must_parse(c.a)), c.same) << c.b << " " << c.a;
  }
}

// The whole service origin counts, whatever the path or query. Changing the scheme to http or the
// port to 8443 leaves the origin even though the host is the same.
TEST(Addresses, ServicePages) {
  EXPECT_TRUE(nav::is_service_url(service_url("/")));
  EXPECT_TRUE(nav::is_service_url(service_url("/any/path?x#y")));
  EXPECT_TRUE(nav::is_service_url(must_parse("https://" + service_host() + ":443/x")));
  EXPECT_FALSE(nav::is_service_url(must_parse("http://" + service_host() + "/")));
  EXPECT_FALSE(nav::is_service_url(must_parse("https://" + service_host() + ":8443/")));
  EXPECT_FALSE(nav::is_service_url(must_parse(kDevOrigin + "/")));
  EXPECT_FALSE(nav::is_service_url(must_parse(kLocal + "/")));
  EXPECT_FALSE(nav::is_service_url(must_parse("about:blank")));
}

TEST(Addresses, DashboardPages) {
  struct Case {
    std::string address;
    bool dashboard;
  };
  // The path must be "/dashboard" itself or go on with a "/", so a plain prefix test would wrongly
  // take "/dashboards". Case matters, and a query or fragment may follow directly because neither
  // belongs to the path.
  const Case cases[] = {
      {service() + "/dashboard", true},
      {service() + "/dashboard/", true},
      {service() + "/dashboard/decks/5?x=1", true},
      {service() + "/dashboard#top", true},
      {"https://" + service_host() + ":443/dashboard", true},
      {service() + "/dashboards", false},
      {service() + "/Dashboard", false},
      {service() + "/", false},
      {service() + "/x/dashboard", false},
      {service() + "/%64ashboard", false},  // compared as the parser writes it
      {kDevOrigin + "/dashboard", false},
      {kLocal + "/dashboard", false},
      {"http://" + service_host() + "/dashboard", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nav::is_dashboard_url(must_parse(c.address)), c.dashboard) << c.address;
}

// This check is deliberately wider than is_dashboard_url: it decodes the path, merges repeated
// slashes, resolves dot segments and allows one trailing dot on the host. An exact comparison
// would miss spellings that still reach the signed-out page.
TEST(Addresses, SignedOutPageInEverySpellingAServerReadsAsIt) {
  struct Case {
    std::string address;
    bool signed_out;
  };
  const std::string host = service_host();
  // Traced: "/desktop/auth/x%2F..%2Flogged-out" decodes to "/desktop/auth/x/../logged-out", and
  // resolving ".." gives "/desktop/auth/logged-out". With "logged%252Dout" one decoding gives
  // "logged%2Dout", which is not the page. A final slash, plain or encoded, makes another path,
  // and of two dots after the host only one is dropped, so that host still differs.
  const Case cases[] = {
      {service() + "/desktop/auth/logged-out", true},
      {service() + "/desktop/auth/logged-out?reason=x#y", true},
      {"https://" + host + ":443/desktop/auth/logged-out", true},
      // A server decodes the path and a resolver drops a host's trailing dot.
      {service() + "/desktop/auth%2Flogged-out", true},
      {service() + "/desktop%2fauth%2flogged-out", true},
      {service() + "/%64esktop/auth/logged%2Dout", true},
      {service() + "/desktop//auth///logged-out", true},
      {service() + "/desktop/auth/x%2F..%2Flogged-out", true},
      {service() + "/desktop/auth/%2E%2E/auth/logged-out", true},
      {service() + "/other/%2E%2E%2Fdesktop%2Fauth%2Flogged-out", true},
      {"https://" + host + "./desktop/auth/logged-out", true},
      {"https://" + host + ".:443/desktop/auth%2Flogged-out?x", true},
      // Other pages, however written.
      {service() + "/desktop/auth/logged-out/", false},
      {service() + "/desktop/auth/logged-out%2F", false},
      {service() + "/desktop/auth/logged-out/.", false},
      {service() + "/desktop/auth/logged-ou", false},
      {service() + "/desktop/auth/logged-out.js", false},
      {service() + "/desktop/auth/logged%252Dout", false},  // decoded once, as a server does
      {service() + "/Desktop/auth/logged-out", false},
      {service() + "/dashboard", false},
      {"https://" + host + "../desktop/auth/logged-out", false},
      {"http://" + host + "/desktop/auth/logged-out", false},
      {"https://" + host + ":8443/desktop/auth/logged-out", false},
      {kDevOrigin + "/desktop/auth/logged-out", false},
      {kLocal + "/desktop/auth/logged-out", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nav::is_signed_out_url(must_parse(c.address)), c.signed_out) << c.address;
}

// Trust goes by exact origin. The host with a trailing dot is refused here although
// is_signed_out_url accepts it: recognising the signed-out page is lenient, granting trust is not.
TEST(Addresses, TrustedPagesAreTheLocalTheServiceAndTheDevelopmentOrigins) {
  struct Case {
    std::string address;
    bool trusted;
  };
  const std::string host = service_host();
  // The row with ".evil.example" starts with the service's scheme and host as text, so it fails
  // only if whole hosts are compared and not prefixes. Addresses without a host, such as
  // about:blank and data:, are not trusted either.
  const Case cases[] = {
      {kLocal + "/?offline=1", true},
      {service() + "/dashboard", true},
      {kDevOrigin + "/any", true},
      {"https://" + host + "./dashboard", false},
      {"http://" + host + "/dashboard", false},
      {"https://" + host + ".evil.example/", false},
      {"https://example.org/", false},
      {"kehys://other/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nav::is_trusted_page_url(must_parse(c.address)), c.trusted) << c.address;
}

TEST(Addresses, LocalPages) {
  EXPECT_TRUE(nav::is_local_page_url(must_parse(kLocal)));
  EXPECT_TRUE(nav::is_local_page_url(must_parse(kLocal + "/")));
  EXPECT_TRUE(nav::is_local_page_url(must_parse(kLocal + "/index.html")));
  EXPECT_TRUE(nav::is_local_page_url(must_parse(kLocal + "/any/path?x=1#frag")));
  EXPECT_TRUE(nav::is_local_page_url(must_parse("KEHYS://localhost/")));   // scheme lower-cased
  EXPECT_FALSE(nav::is_local_page_url(must_parse("kehys://LOCALHOST/")));  // opaque host: as is
  EXPECT_FALSE(nav::is_local_page_url(service_url("/")));
  EXPECT_FALSE(nav::is_local_page_url(must_parse("kehys://localhost:1/")));
  EXPECT_FALSE(nav::is_local_page_url(must_parse("kehys://other/")));
  EXPECT_FALSE(nav::is_local_page_url(must_parse("http://localhost/")));
  EXPECT_FALSE(nav::is_local_page_url(must_parse("about:blank")));
}

TEST(Addresses, LocalSignedOutPage) {
  auto address = nav::local_signed_out_url();
  // ASSERT stops the test here, because the lines below dereference the result, which holds an
  // error and no address when building it failed.
  ASSERT_TRUE(address) << address.error().display();
  EXPECT_EQ(address->href(), "kehys://localhost/?desktop_logged_out=1");
  EXPECT_EQ(address->query(), "desktop_logged_out=1");
}

// The return address is carried as one form-encoded value, so its own "?", "&", "=" and "#" must
// not act as separators in the local page's query.
TEST(Addresses, LocalOfflinePage) {
  struct Case {
    std::optional<std::string> return_to;
    const char* query;
  };
  // No value and an empty value differ: the first leaves return_to out, the second writes it with
  // nothing after the "=". Form encoding turns a space into "+", keeps letters, digits and "*-._",
  // and writes other bytes as %XX, so "~" becomes %7E and the two UTF-8 bytes C3 A4 become %C3%A4.
  const Case cases[] = {
      {std::nullopt, "offline=1"},
      {"", "offline=1&return_to="},
      {"a b&c", "offline=1&return_to=a+b%26c"},
      {"https://app.example/dashboard?desktop=1#top",
       "offline=1&return_to=https%3A%2F%2Fapp.example%2Fdashboard%3Fdesktop%3D1%23top"},
      {"AZaz09*-._~\xC3\xA4", "offline=1&return_to=AZaz09*-._%7E%C3%A4"},
  };
  for (const auto& c : cases) {
    auto address = nav::local_offline_url(c.return_to);
    ASSERT_TRUE(address) << address.error().display();
    EXPECT_EQ(address->href(), std::string("kehys://localhost/?") + c.query);
    EXPECT_EQ(address->query(), c.query);
    // The "#top" of the return address has to stay inside the query as %23top. Unencoded, it would
    // become the local page's own fragment and be lost from return_to.
    EXPECT_EQ(address->fragment(), std::nullopt);
    if (c.return_to) {
      // The page reads the pair back with the same rules.
      auto pairs = address->query_pairs();
      // Checked with ASSERT because pairs[1] is read next. A return address whose "&" was left
      // unencoded would show up here as a third pair.
      ASSERT_EQ(pairs.size(), 2u);
      EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"return_to", *c.return_to}));
    }
  }
}

// dashboard_url gives back an address and not an error: whatever it can't accept ends at the
// default dashboard on the base.
TEST(Addresses, DashboardUrl) {
  const Url base = service_url("");
  const std::string dashboard = service() + "/dashboard?desktop=1";
  struct Case {
    std::optional<std::string> return_to;
    std::string href;
  };
  // The value is resolved first and judged afterwards, so "/dashboard/../admin" is seen as
  // "/admin" and refused, and "//another-host/dashboard" as another host. The marker is looked for
  // among decoded pairs: "desktop=%31" already means desktop=1 and gets no second one, while
  // "desktop=0", "desktop" and "DESKTOP=1" are kept and have "desktop=1" added after them.
  const Case cases[] = {
      // No usable value: the default.
      {std::nullopt, dashboard},
      {"", dashboard},
      {"   ", dashboard},
      {" \t\n\xC2\xA0", dashboard},
      {"dashboard", dashboard},  // not an absolute address
      {"dashboard/decks", dashboard},
      // Relative to the base, query and fragment kept, "desktop=1" added to the query.
      {"/dashboard", dashboard},
      {"/dashboard/", service() + "/dashboard/?desktop=1"},
      {"/dashboard/decks?x=1#top", service() + "/dashboard/decks?x=1&desktop=1#top"},
      {"  /dashboard/decks  ", service() + "/dashboard/decks?desktop=1"},
      {"/dashboard?", service() + "/dashboard?desktop=1"},
      {"/dashboard?#top", service() + "/dashboard?desktop=1#top"},
      {"/dashboard?desktop=0", service() + "/dashboard?desktop=0&desktop=1"},
      {"/dashboard?desktop=%31", service() + "/dashboard?desktop=%31"},
      {"/dashboard?desktop=1#x", service() + "/dashboard?desktop=1#x"},
      {"/dashboard?a=1&desktop=1", service() + "/dashboard?a=1&desktop=1"},
      {"/dashboard?DESKTOP=1", service() + "/dashboard?DESKTOP=1&desktop=1"},
      {"/dashboard?desktop", service() + "/dashboard?desktop&desktop=1"},
      {"/dashboard?a b", service() + "/dashboard?a%20b&desktop=1"},
      // Absolute addresses of the base's origin.
      {service() + "/dashboard/x", service() + "/dashboard/x?desktop=1"},
      {"https://" + service_host() + ":443/dashboard", dashboard},
      // Not the base's origin, or not a dashboard path: the default.
      {"//another-host/dashboard", dashboard},
      {"http://" + service_host() + "/dashboard", dashboard},
      {kDevOrigin + "/dashboard", dashboard},
      {kLocal + "/dashboard", dashboard},
      {"/dashboards", dashboard},
      {"/Dashboard", dashboard},
      {"/dashboard/../admin", dashboard},
      {"/", dashboard},
      {"javascript:alert(1)", dashboard},
      {"https://[::1/dashboard", dashboard},
  };
  for (const auto& c : cases) {
    Url address = nav::dashboard_url(c.return_to, base);
    EXPECT_EQ(address.href(), c.href) << (c.return_to ? *c.return_to : "(none)");
  }
}

// User info and port come from the base and survive in the result, while the base's own path,
// query and fragment are dropped. "//other:8443/dashboard" takes the base's scheme but names
// another host, so the default is opened.
TEST(Addresses, DashboardUrlAgainstABaseWithPortAndUserInfo) {
  const Url base = must_parse("https://u:p@app.example:8443/some/page?q=1#f");
  EXPECT_EQ(nav::dashboard_url("/dashboard/x", base).href(),
            "https://u:p@app.example:8443/dashboard/x?desktop=1");
  EXPECT_EQ(nav::dashboard_url("//other:8443/dashboard", base).href(),
            "https://u:p@app.example:8443/dashboard?desktop=1");
  EXPECT_EQ(nav::dashboard_url("https://app.example/dashboard", base).href(),
            "https://u:p@app.example:8443/dashboard?desktop=1");  // port 443 differs
}

// Only the origin and user info of the base are kept: "/a/b?x#y" is replaced as a whole by
// "/dashboard?desktop=1".
TEST(Addresses, DefaultDashboardUrl) {
  EXPECT_EQ(nav::default_dashboard_url(service_url("")).href(), service() + "/dashboard?desktop=1");
  EXPECT_EQ(nav::default_dashboard_url(must_parse("https://u:p@h.example:8443/a/b?x#y")).href(),
            "https://u:p@h.example:8443/dashboard?desktop=1");
  EXPECT_EQ(nav::default_dashboard_url(must_parse(kDevOrigin + "/")).href(),
            kDevOrigin + "/dashboard?desktop=1");
}

TEST(Addresses, TheOperationsRunSideBySide) {
  // No state is kept: the same answers from several threads at once.
  std::vector<std::thread> threads;
  // The threads count wrong answers here, and the one assertion on the total runs after they end.
  // The counter is atomic because four threads may raise it at the same time, and it is captured
  // by reference, so it has to outlive them.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 200; ++i) {
        if (!nav::is_dashboard_url(service_url("/dashboard"))) ++wrong;
        if (nav::dashboard_url("/dashboard?x=1", service_url("")).href() !=
            service() + "/dashboard?x=1&desktop=1")
          ++wrong;
        if (!nav::local_offline_url("a b&c")) ++wrong;
      }
    });
  }
  // Joining comes before the check so that the count is final. It is also required by the
  // language: destroying a std::thread that is still joinable ends the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
