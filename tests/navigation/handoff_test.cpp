/*
 * Runs the two commands that move the calling window: open_handoff, which goes only to the
 * service's callback address, and open_dashboard, which goes to an accepted return address or else
 * to the default dashboard. Each test gets a fresh in-memory backend with two windows, passes one
 * of them to a command, and then reads back the window addresses or the returned error. Expected
 * addresses are derived from service_base_url(), so the rows follow the service of the build. No
 * navigation handler is installed, so the results show the commands' own decisions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "context/origins.hpp"
#include "src/navigation/addresses.hpp"
#include "src/navigation/window_commands.hpp"
#include "support/memory_backend.hpp"

namespace peltovarine::navigation {
namespace {

using test_support::MemoryBackend;

// Compared word for word. It stands for an address that parses but is not the callback; text that
// doesn't parse brings the parser's own message instead.
constexpr const char* kNotTrusted = "The desktop login handoff URL is not trusted.";

kehys::Url service_base() {
  return *kehys::Url::parse(service_base_url());
}
std::string service(std::string_view path) {
  return service_base_url() + std::string(path);
}

// The service's scheme://host[:port] rewritten one part at a time.
std::string service_with(std::optional<std::string> scheme, std::optional<std::string> host,
                         std::optional<std::string> port, std::string_view path) {
  // A part given as nullopt keeps the service's value. The parts are joined as plain text and not
  // validated, which is what lets a row slip "user:pw@" in front of the host.
  auto base = service_base();
  std::string text = scheme.value_or(std::string(base.scheme())) + "://" +
                     host.value_or(std::string(*base.host()));
  // A port is written only if the row asks for one or the base URL carries one itself, so an
  // address with no port stays without one.
  if (port) {
    text += ":" + *port;
  } else if (base.port()) {
    text += ":" + std::to_string(*base.port());
  }
  return text + std::string(path);
}

// The lambda takes unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Two windows on different pages let a test tell whether a command moved the window it was given
// or some other one.
struct HandoffFixture : ::testing::Test {
  std::shared_ptr<MemoryBackend> backend = MemoryBackend::create();
  void SetUp() override {
    backend->add_window("main", std::string(kLocalOrigin) + "/");
    backend->add_window("projection", service("/dashboard/projection?mode=extend&desktop=1"));
  }
};

struct HandoffRow {
  const char* name;
  std::string input;
  std::optional<std::string> error;  // none: trusted and navigated
};

class Handoff : public HandoffFixture, public ::testing::WithParamInterface<HandoffRow> {};

// A row without an error must navigate, and a row with one must leave no trace beyond its message.
TEST_P(Handoff, TrustsOnlyTheCallbackAddress) {
  const auto& row = GetParam();
  auto result = open_handoff(backend->window("main"), row.input);
  if (!row.error) {
    ASSERT_TRUE(result) << result.error().message;
    // The window is compared with the parsed form of the input, not with the raw text, because
    // parsing lower-cases the host, drops a default port and strips a leading space.
    EXPECT_EQ(backend->url_of("main"), kehys::Url::parse(row.input)->href());
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, *row.error);
  EXPECT_FALSE(result.error().errors);
  EXPECT_FALSE(result.error().status);
  // An empty log shows that the address was refused before any navigation was tried, not tried and
  // then cancelled.
  EXPECT_TRUE(backend->navigations().empty());
}

// Origins are compared by their parts, so user info, a written default port and an upper-case host
// still pass. The path must match exactly and undecoded: "c%61llback" would decode to "callback"
// but is refused. The relative and empty rows never reach the trust check, since they are parsed
// without a base.
INSTANTIATE_TEST_SUITE_P(
    Rows, Handoff,
    ::testing::Values(
        HandoffRow{"Plain", service("/desktop/auth/callback"), std::nullopt},
        HandoffRow{"QueryAndFragment", service("/desktop/auth/callback?code=a%2Bb&sig=x#done"),
                   std::nullopt},
        HandoffRow{"UserInfoIsNotPartOfTheOrigin",
                   service_with(std::nullopt, "user:pw@" + std::string(*service_base().host()),
                                std::nullopt, "/desktop/auth/callback"),
                   std::nullopt},
        HandoffRow{"DefaultPortWritten",
                   service_with(std::nullopt, std::nullopt,
                                std::to_string(*service_base().port_or_default()),
                                "/desktop/auth/callback"),
                   std::nullopt},
        HandoffRow{"UpperCaseHost",
                   service_with(std::nullopt, upper(std::string(*service_base().host())),
                                std::nullopt, "/desktop/auth/callback"),
                   std::nullopt},
        HandoffRow{"TrailingSlash", service("/desktop/auth/callback/"), kNotTrusted},
        HandoffRow{"OtherPath", service("/desktop/auth/logged-out"), kNotTrusted},
        HandoffRow{"PercentEncodedLetter", service("/desktop/auth/c%61llback"), kNotTrusted},
        HandoffRow{"DevOrigin", "https://dev.peltovarine.example/desktop/auth/callback",
                   kNotTrusted},
        HandoffRow{"OtherScheme",
                   service_with(service_base().scheme() == "https" ? "http" : "https", std::nullopt,
                                std::nullopt, "/desktop/auth/callback"),
                   kNotTrusted},
        HandoffRow{"OtherPort",
                   service_with(std::nullopt, std::nullopt, "8443", "/desktop/auth/callback"),
                   kNotTrusted},
        HandoffRow{"Relative", "/desktop/auth/callback", "relative URL without a base"},
        HandoffRow{"Empty", "", "relative URL without a base"},
        HandoffRow{"NotTrimmed", " " + service("/desktop/auth/callback"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandoffFixture, NavigatesTheCallingWindow) {
  ASSERT_TRUE(open_handoff(backend->window("projection"), service("/desktop/auth/callback?c=1")));
  EXPECT_EQ(backend->url_of("projection"), service("/desktop/auth/callback?c=1"));
  EXPECT_EQ(backend->url_of("main"), std::string(kLocalOrigin) + "/");
}

// The address is trusted here, so the failure comes from navigate itself. Its text must arrive
// unchanged, with the structured fields left empty.
TEST_F(HandoffFixture, FrameworkFailureBecomesTheMessage) {
  backend->set_failures({.navigate = "the webview is gone"});
  auto result = open_handoff(backend->window("main"), service("/desktop/auth/callback"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the webview is gone");
  EXPECT_FALSE(result.error().errors);
  EXPECT_FALSE(result.error().status);
}

struct DashboardRow {
  const char* name;
  std::optional<std::string> return_to;
  std::string opens;
};

class Dashboard : public HandoffFixture, public ::testing::WithParamInterface<DashboardRow> {};

// A refused return address is not an error to the caller: the command still succeeds and opens the
// default, so success doesn't mean that return_to was used.
TEST_P(Dashboard, OpensAcceptedReturnAddressOrTheDefault) {
  const auto& row = GetParam();
  ASSERT_TRUE(open_dashboard(backend->window("main"), row.return_to));
  EXPECT_EQ(backend->url_of("main"), row.opens);
}

// The marker goes at the end of the query and before the fragment: "?tab=share#notes" becomes
// "?tab=share&desktop=1#notes". An address that already has it is opened as it is.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dashboard,
    ::testing::Values(
        DashboardRow{"Null", std::nullopt, service("/dashboard?desktop=1")},
        DashboardRow{"Empty", "", service("/dashboard?desktop=1")},
        DashboardRow{"ForeignOrigin", "https://example.org/dashboard/decks/7",
                     service("/dashboard?desktop=1")},
        DashboardRow{"NotADashboard", service("/settings"), service("/dashboard?desktop=1")},
        DashboardRow{"DeckWithFragment", service("/dashboard/decks/7?tab=share#notes"),
                     service("/dashboard/decks/7?tab=share&desktop=1#notes")},
        DashboardRow{"RelativeDeck", "/dashboard/decks/7", service("/dashboard/decks/7?desktop=1")},
        DashboardRow{"AlreadyMarked", service("/dashboard?desktop=1"),
                     service("/dashboard?desktop=1")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandoffFixture, DashboardFromProjectionMovesOnlyProjection) {
  ASSERT_TRUE(open_dashboard(backend->window("projection"), std::nullopt));
  EXPECT_EQ(backend->url_of("projection"), service("/dashboard?desktop=1"));
  EXPECT_EQ(backend->url_of("main"), std::string(kLocalOrigin) + "/");
}

// A failed navigation is passed on to the caller, and the window keeps the page it had.
TEST_F(HandoffFixture, DashboardNavigationFailureIsReported) {
  backend->set_failures({.navigate = "cannot navigate"});
  auto result = open_dashboard(backend->window("main"), std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot navigate");
  EXPECT_EQ(backend->url_of("main"), std::string(kLocalOrigin) + "/");
}

}  // namespace
}  // namespace peltovarine::navigation
