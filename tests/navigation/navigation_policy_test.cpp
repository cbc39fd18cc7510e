/*
 * Drives the navigation handler, which allows or cancels each navigation and keeps one shared flag
 * telling whether the service was opened. Allowed service pages set the flag, allowed local pages
 * clear it, and other sites leave it alone. The signed-out page is cancelled and replaced by a
 * navigation to the local page, which passes through the same handler again. Most tests go through
 * the in-memory backend with the handler installed; the table on entering the local page calls the
 * handler directly so that it can choose the source and the initiator.
 */
#include "src/navigation/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "context/origins.hpp"
#include "src/navigation/addresses.hpp"
#include "support/memory_backend.hpp"

namespace peltovarine::navigation {
namespace {

using test_support::MemoryBackend;

// The handler itself opens this address after a sign-out. It carries a query, so it is one that a
// page could not open.
const std::string kLocalSignedOut = std::string(kLocalOrigin) + "/?desktop_logged_out=1";
const std::string kDevOrigin = "https://dev.peltovarine.example";

std::string service(std::string_view path) {
  return service_base_url() + std::string(path);
}

// The handler and the test hold the same atomic through the shared pointer, so a test can preset
// the flag and read what the handler made of it.
struct PolicyFixture : ::testing::Test {
  std::shared_ptr<MemoryBackend> backend = MemoryBackend::create();
  ServicePageFlag flag = std::make_shared<std::atomic<bool>>(false);

  void SetUp() override {
    backend->set_navigation_handler(make_navigation_handler(flag));
    backend->add_window("main", service("/dashboard"));
  }
};

struct PolicyRow {
  const char* name;
  std::string target;
  bool allowed;
  std::optional<bool> flag_after;  // none: unchanged
  std::string lands_on;            // empty: the target itself
};

class NavigationPolicy : public PolicyFixture, public ::testing::WithParamInterface<PolicyRow> {};

// Each row runs with the flag clear and with it set. From one starting value alone, "unchanged"
// could not be told from "written with the same value".
TEST_P(NavigationPolicy, DecidesAndKeepsTheFlag) {
  const auto& row = GetParam();
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "flag set before" : "flag clear before");
    flag->store(before);
    // A new window on a service page for each round, closed at its end so that the label is free
    // again. The source is therefore a trusted page, and a plain refusal leaves the window on
    // "/dashboard".
    backend->add_window("other", service("/dashboard"));
    EXPECT_EQ(backend->page_navigates("other", row.target), row.allowed);
    EXPECT_EQ(flag->load(), row.flag_after.value_or(before));
    auto expected = row.lands_on.empty() ? kehys::Url::parse(row.target)->href() : row.lands_on;
    EXPECT_EQ(backend->url_of("other"), expected);
    (void)backend->close("other");
  }
}

// A refused row can still move the window: the signed-out rows are cancelled and land on the local
// page. With a trailing slash the address is an ordinary service page and sets the flag. On the
// development origin the same path is neither redirected nor counted as the service.
INSTANTIATE_TEST_SUITE_P(
    Rows, NavigationPolicy,
    ::testing::Values(
        PolicyRow{"SignedOut", service("/desktop/auth/logged-out"), false, false, kLocalSignedOut},
        PolicyRow{"SignedOutQueryFragment", service("/desktop/auth/logged-out?reason=x#y"), false,
                  false, kLocalSignedOut},
        PolicyRow{"SignedOutTrailingSlash", service("/desktop/auth/logged-out/"), true, true, ""},
        PolicyRow{"SignedOutOnDevOrigin", kDevOrigin + "/desktop/auth/logged-out", true,
                  std::nullopt, ""},
        PolicyRow{"ServiceDashboard", service("/dashboard/decks/5?x=1"), true, true, ""},
        PolicyRow{"ServiceCallback", service("/desktop/auth/callback?code=1"), true, true, ""},
        PolicyRow{"LocalSignIn", std::string(kLocalOrigin) + "/", true, false, ""},
        PolicyRow{"LocalAnyPath", std::string(kLocalOrigin) + "/assets/x.js", true, false, ""},
        // Its query is the shell's own message: a page, even the service's, never forwards one.
        PolicyRow{"LocalWithQuery", std::string(kLocalOrigin) + "/?offline=1", false, std::nullopt,
                  service("/dashboard")},
        PolicyRow{"ForeignSite", "https://example.org/", true, std::nullopt, ""},
        PolicyRow{"DevDashboard", kDevOrigin + "/dashboard", true, std::nullopt, ""},
        PolicyRow{"Blank", "about:blank", true, std::nullopt, ""},
        PolicyRow{"Data", "data:text/html,hi", true, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The cancelled request has to be logged first and the redirect second, as allowed. The redirect
// gets through with its query only because the application starts it, not the page.
TEST_F(PolicyFixture, SignedOutRedirectPassesTheHandlerAgainInOrder) {
  flag->store(true);
  EXPECT_FALSE(backend->page_navigates("main", service("/desktop/auth/logged-out?r=1")));
  auto log = backend->navigations();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], (test_support::NavigationRecord{"main", service("/desktop/auth/logged-out?r=1"),
                                                    false}));
  EXPECT_EQ(log[1], (test_support::NavigationRecord{"main", kLocalSignedOut, true}));
  EXPECT_FALSE(flag->load());
}

// Cancelling and clearing the flag don't depend on the redirect succeeding. Here the window still
// shows the service's dashboard while the flag is already false.
TEST_F(PolicyFixture, FailedRedirectStillCancelsAndLeavesTheWindowWhereItWas) {
  flag->store(true);
  backend->set_failures({.navigate = "navigation refused"});
  EXPECT_FALSE(backend->page_navigates("main", service("/desktop/auth/logged-out")));
  EXPECT_EQ(backend->url_of("main"), service("/dashboard"));
  EXPECT_FALSE(flag->load());
}

// There is one flag for all windows, so the latest allowed service or local navigation decides it,
// whichever window made it.
TEST_F(PolicyFixture, AnyWindowMovesTheFlag) {
  backend->add_window("projection", "about:blank");
  ASSERT_TRUE(backend->page_navigates("main", std::string(kLocalOrigin) + "/"));
  ASSERT_TRUE(backend->page_navigates("projection", service("/dashboard/projection")));
  EXPECT_TRUE(flag->load());
  // A foreign site afterwards keeps the watchdog probing.
  ASSERT_TRUE(backend->page_navigates("projection", "https://example.org/"));
  EXPECT_TRUE(flag->load());
  // A navigation started by the application clears the flag just as one started by a page does.
  ASSERT_TRUE(backend->window("projection").navigate(std::string(kLocalOrigin) + "/"));
  EXPECT_FALSE(flag->load());
}

TEST(LocalPageEntry, TheShellAloneSendsItsQueryAndTrustedOriginsOpenTheBarePage) {
  struct Case {
    const char* name;
    std::optional<std::string> source;  // where the navigation comes from
    bool by_application;
    bool bare_allowed;     // the local page without query or fragment
    bool message_allowed;  // with a query or a fragment
  };
  // The bare local page opens for the application and for pages of the local, service and
  // development origins. A query or fragment passes for the application only, even when the page
  // now shown is foreign. A page navigation with no source at all is refused like a foreign one.
  const Case cases[] = {
      {"the local page itself", std::string(kLocalOrigin) + "/", false, true, false},
      {"a service page", service("/dashboard/decks/3"), false, true, false},
      {"a service page's redirect", service("/elsewhere/go?to=x"), false, true, false},
      {"a development page", kDevOrigin + "/dashboard", false, true, false},
      {"the shell, from a foreign page", "https://example.org/", true, true, true},
      {"the shell's first page", std::nullopt, true, true, true},
      {"a foreign page", "https://example.org/", false, false, false},
      {"a foreign server's redirect", "https://example.org/to-local", false, false, false},
      {"the service's host over http",
       "http://" + std::string(*kehys::Url::parse(service("/"))->host()) + "/", false, false,
       false},
      {"a document without an origin of its own", "data:text/html,x", false, false, false},
      {"nothing shown yet", std::nullopt, false, false, false},
  };
  const std::string local(kLocalOrigin);
  // The bool marks a target with a query or fragment. The "#offline=1" row is there because a
  // check of the query alone would let a fragment through.
  const std::pair<std::string, bool> targets[] = {
      {local + "/", false},
      {local + "/index.html", false},
      {local + "/?offline=1&return_to=x", true},
      {local + "/?desktop_logged_out=1", true},
      {local + "/?", true},  // an empty query is a query
      {local + "/#offline=1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [target, message] : targets) {
      SCOPED_TRACE(target);
      const bool allowed = message ? c.message_allowed : c.bare_allowed;
      for (bool before : {false, true}) {
        auto flag = std::make_shared<std::atomic<bool>>(before);
        auto backend = MemoryBackend::create();
        auto window = backend->add_window("main", "about:blank");
        // Built by hand, with the source filled in below only if the case has one. This reaches
        // combinations that are awkward to stage with a window, such as a page navigation without
        // a source.
        kehys::Navigation navigation{*kehys::Url::parse(target), std::nullopt, c.by_application};
        if (c.source) navigation.source = *kehys::Url::parse(*c.source);
        EXPECT_EQ(make_navigation_handler(flag)(window, navigation), allowed);
        // A refused navigation leaves the flag as it was.
        EXPECT_EQ(flag->load(), allowed ? false : before);
      }
    }
  }
}

// navigate reports success although the handler cancelled this target and sent the window
// elsewhere, so a caller can't take success as proof that its own address was opened.
TEST_F(PolicyFixture, ShellNavigationsPassTheHandlerToo) {
  ASSERT_TRUE(backend->window("main").navigate(service("/desktop/auth/logged-out")));
  EXPECT_EQ(backend->url_of("main"), kLocalSignedOut);
}

// The name is compared exactly, so renaming the plugin breaks this test. The flag turns true only
// if the plugin's handler holds the very flag it was built with.
TEST(NavigationPlugin, CarriesItsNameAndTheHandler) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto plugin = build_navigation_plugin(flag);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->name, "pelto-varine-desktop-navigation");
  auto backend = MemoryBackend::create();
  backend->set_navigation_handler(plugin->on_navigation);
  backend->add_window("main", "about:blank");
  ASSERT_TRUE(backend->page_navigates("main", service("/dashboard")));
  EXPECT_TRUE(flag->load());
}

}  // namespace
}  // namespace peltovarine::navigation
