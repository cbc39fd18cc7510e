/*
 * Drives the pages of the account service over real HTTP. A JSON login yields a hand-off address,
 * opening that address trades its one-time code for a session cookie, and the cookie opens the
 * dashboard until sign-out. The fixture starts a new service for each test, so sessions, lockouts
 * and the outage switch do not carry over. Code expiry and the lockout window are tested by moving
 * the fixture's clock, while the answer delay is measured in real time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "service_fixture.h"

namespace peltovarine::account_service::testing {
namespace {

using nlohmann::json;

class BrowserRoutesTest : public ServiceTest {
 protected:
  // The callback path and query of a fresh hand-off address.
  std::string handoff_target() {
    const auto res = api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}});
    const auto url = json::parse(res->body)["handoff_url"].get<std::string>();
    return url.substr(url.find("/desktop/"));
  }
};

TEST_F(BrowserRoutesTest, HandoffCodeWorksOnceAndOpensTheDesktopDashboard) {
  const auto target = handoff_target();
  const auto first = get(target);
  ASSERT_EQ(first->status, 302);
  EXPECT_EQ(first->get_header_value("Location"), "/dashboard?desktop=1");
  const auto cookie = first->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("peltovarine_session=")) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("Max-Age="), std::string::npos);  // kept across restarts of the shell

  // The first visit consumed the code, so the same address must now give neither a redirect nor a
  // second cookie.
  const auto second = get(target);
  EXPECT_EQ(second->status, 403);
  EXPECT_FALSE(second->has_header("Set-Cookie"));
}

TEST_F(BrowserRoutesTest, ExpiredUnknownOrMissingHandoffCodeIsRefused) {
  const auto target = handoff_target();
  // The fixture leaves handoff_ttl at its default, so 121 seconds has to lie beyond that default.
  // Raising the default past this value makes the next check fail.
  advance(std::chrono::seconds(121));
  EXPECT_EQ(get(target)->status, 403);
  EXPECT_EQ(get("/desktop/auth/callback?code=0123abcd")->status, 403);
  EXPECT_EQ(get("/desktop/auth/callback")->status, 403);
}

TEST_F(BrowserRoutesTest, WrongHandoffCodesFromOneAddressLockIt) {
  int judged = 0;
  bool locked = false;
  // Twice the limit bounds the loop, so a lock that never comes ends in a failed check below and
  // not in an endless run.
  for (int guess = 0; guess < 2 * kMaxWrongCodesPerAddress && !locked; ++guess) {
    // Produces 64 equal letters from a to f, so each guess looks like a hex code: guess 7 gives 7
    // % 6 = 1, which is 64 times 'b'.
    const auto res =
        get("/desktop/auth/callback?code=" + std::string(64, static_cast<char>('a' + guess % 6)));
    ASSERT_TRUE(res);
    locked = res->status == 429;
    if (!locked) {
      EXPECT_EQ(res->status, 403);
      // Counts only the guesses answered with 403. With a limit of 10, guesses 0 to 9 would be
      // judged and guess 10 would get the 429.
      ++judged;
    }
  }
  EXPECT_TRUE(locked);
  EXPECT_EQ(judged, kMaxWrongCodesPerAddress);

  // A real code is refused from there too, and not used up by it.
  const auto target = handoff_target();
  // The login that produced this address was answered during the lock, so the 429 applies to the
  // callback and not to signing in.
  const auto refused = get(target);
  EXPECT_EQ(refused->status, 429);
  EXPECT_GT(retry_after(*refused), 0);
  EXPECT_FALSE(refused->has_header("Set-Cookie"));
  // One redirect proves two things: the lock belongs to the sender's address, and the refused
  // attempt left the code unused.
  EXPECT_EQ(client_from("127.0.0.2")->Get(target)->status, 302);

  // Moves the service's clock past the window without waiting. A new address is needed afterwards
  // because the previous code has just been spent.
  advance(kGuessWindow);
  EXPECT_EQ(get(handoff_target())->status, 302);
}

TEST_F(BrowserRoutesTest, HandoffAddressFollowsTheHostTheClientUsed) {
  // Reaches the same port under another name, so the Host header says localhost where the
  // fixture's client would send 127.0.0.1.
  httplib::Client local("localhost", service_->port());
  const auto res = local.Post("/api/desktop/auth/login",
                              json{{"email", kDemoEmail}, {"password", kDemoPassword}}.dump(),
                              "application/json");
  ASSERT_TRUE(res);
  EXPECT_TRUE(json::parse(res->body)["handoff_url"].get<std::string>().starts_with(
      "http://localhost:" + port_text() + "/desktop/auth/callback?code="));

  // A foreign Host never ends up in the address.
  const auto spoofed = client_->Post(
      "/api/desktop/auth/login", {{"Host", "evil.example"}},
      json{{"email", kDemoEmail}, {"password", kDemoPassword}}.dump(), "application/json");
  EXPECT_TRUE(json::parse(spoofed->body)["handoff_url"].get<std::string>().starts_with(
      "http://127.0.0.1:" + port_text() + "/"));
}

TEST_F(BrowserRoutesTest, DashboardPagesNeedASession) {
  for (const auto* path : {"/dashboard?desktop=1", "/dashboard/decks/3?tab=a&desktop=1",
                           "/dashboard/projection?deck=3&desktop=1&mode=extend"}) {
    // Puts the path into failure messages, since the same checks run for three pages.
    SCOPED_TRACE(path);
    const auto anonymous = get(path);
    EXPECT_EQ(anonymous->status, 302);
    EXPECT_EQ(anonymous->get_header_value("Location"), "/desktop/auth/logged-out");
    // A token that matches no session is handled like a missing one, with a redirect and not an
    // error.
    EXPECT_EQ(get(path, "not-a-session")->status, 302);
  }
}

TEST_F(BrowserRoutesTest, DashboardOffersPresentAndSignOut) {
  const auto session = sign_in();
  // An empty token would make get() send no cookie, and the page checks below would then fail on a
  // redirect and hide the real cause.
  ASSERT_FALSE(session.empty());

  const auto overview = get("/dashboard?desktop=1", session);
  ASSERT_EQ(overview->status, 200);
  // The page text is matched literally, so changing quotes, spacing or attribute order in the
  // markup breaks these checks even if a browser would behave the same.
  EXPECT_NE(overview->body.find("<form id=\"sign-out\" method=\"post\" action=\"/logout\">"),
            std::string::npos);
  EXPECT_NE(overview->body.find("location.assign('/desktop/auth/logged-out')"), std::string::npos);
  EXPECT_NE(overview->body.find("window.__KEHYS__"), std::string::npos);
  EXPECT_NE(overview->body.find("invoke('open_projection_window', {projectionUrl})"),
            std::string::npos);
  EXPECT_NE(overview->body.find("href=\"/dashboard/decks/3\""), std::string::npos);

  const auto deck = get("/dashboard/decks/3?tab=a&desktop=1", session);
  ASSERT_EQ(deck->status, 200);
  // The deck number from the path has to be carried over into the projection address.
  EXPECT_NE(deck->body.find("data-projection=\"/dashboard/projection?deck=3\""), std::string::npos);

  const auto projection = get("/dashboard/projection?deck=3&desktop=1&mode=extend", session);
  ASSERT_EQ(projection->status, 200);
  EXPECT_NE(projection->body.find("Deck 3"), std::string::npos);

  EXPECT_EQ(get("/dashboard/", session)->status, 200);
  // A deck id has to be a number of limited size: 'x' is no number, and 12345678901 is above
  // 4294967295, the largest 32-bit value. Both give 404, not a server error.
  EXPECT_EQ(get("/dashboard/decks/x", session)->status, 404);
  EXPECT_EQ(get("/dashboard/decks/12345678901", session)->status, 404);
}

TEST_F(BrowserRoutesTest, LinkElsewhereAppearsOnlyWhenConfigured) {
  const auto session = sign_in();
  EXPECT_EQ(get("/dashboard", session)->body.find("id=\"elsewhere\""), std::string::npos);
  // Changes the options of the running service between two requests. This takes effect because the
  // links are read when a page is built, not once at start.
  service_->state().options.links_elsewhere = {
      "http://127.0.0.1:9/page-api/invoke?command=a&command=b", "http://127.0.0.1:9/next"};
  const auto page = get("/dashboard/decks/1", session)->body;
  // The ampersand between the two commands must be escaped inside the attribute. The first link
  // has a plain id, the second gets the suffix -2, and they keep the configured order.
  const auto first = page.find(
      "<a id=\"elsewhere\" "
      "href=\"http://127.0.0.1:9/page-api/invoke?command=a&amp;command=b\">");
  const auto second = page.find("<a id=\"elsewhere-2\" href=\"http://127.0.0.1:9/next\">");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
}

TEST_F(BrowserRoutesTest, InvokePageNeedsNoSession) {
  const auto page = get("/page-api/invoke?command=desktop_check_connectivity");
  ASSERT_EQ(page->status, 200);
  // The script has to read all values of the parameter, because an address may repeat it, as in
  // command=a&command=b.
  EXPECT_NE(page->body.find("getAll('command')"), std::string::npos);
}

TEST_F(BrowserRoutesTest, PagesEscapeWhatUsersTyped) {
  api("/register", {{"email", "x@example.com"},
                    {"name", "<script>alert(1)</script>"},
                    {"password", "long enough"},
                    {"password_confirmation", "long enough"},
                    {"terms", true}});
  auto res = api("/login", {{"email", "x@example.com"}, {"password", "long enough"}});
  const auto url = json::parse(res->body)["handoff_url"].get<std::string>();
  const auto cookie = get(url.substr(url.find("/desktop/")))->get_header_value("Set-Cookie");
  // The text "peltovarine_session=" is 20 characters long, so the token runs from there to the
  // first semicolon. With the semicolon at 22 the token has 2 characters. sign_in() cannot be used
  // here because it signs in the demo account.
  const auto session = cookie.substr(20, cookie.find(';') - 20);
  const auto page = get("/dashboard", session)->body;
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  // Requires the escaped form as well, because a page that left the name out would pass the check
  // above.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)"), std::string::npos);

  // The query decodes to a b tag, which must not come back as raw markup.
  const auto projection = get("/dashboard/projection?deck=%3Cb%3E", session)->body;
  EXPECT_EQ(projection.find("<b>"), std::string::npos);
}

TEST_F(BrowserRoutesTest, SignOutEndsTheSessionAndTheSignedOutPageChangesNothing) {
  const auto session = sign_in();
  ASSERT_EQ(get("/dashboard", session)->status, 200);

  // Opens the page with a live session. No cookie is set and the dashboard still opens afterwards,
  // so loading this page does not sign anyone out; the POST to /logout does.
  const auto page = get("/desktop/auth/logged-out", session);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("You have been signed out."), std::string::npos);
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  EXPECT_EQ(get("/dashboard", session)->status, 200);

  const auto out = client_->Post("/logout", {{"Cookie", "peltovarine_session=" + session}}, "",
                                 "application/x-www-form-urlencoded");
  ASSERT_EQ(out->status, 303);
  EXPECT_EQ(out->get_header_value("Location"), "/desktop/auth/logged-out");
  // Max-Age=0 makes the browser drop its cookie. The next check replays the old token to show that
  // the session has ended on the server too.
  EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(get("/dashboard", session)->status, 302);

  // Signing out without a session lands on the same page.
  const auto again = client_->Post("/logout", "", "application/x-www-form-urlencoded");
  EXPECT_EQ(again->status, 303);
  EXPECT_EQ(again->get_header_value("Location"), "/desktop/auth/logged-out");
}

TEST_F(BrowserRoutesTest, SignedOutPageReportsThatItRan) {
  const auto page = get("/desktop/auth/logged-out");
  EXPECT_NE(page->body.find("'/desktop/auth/logged-out/ran'"), std::string::npos);
  EXPECT_EQ(client_->Post("/desktop/auth/logged-out/ran", "", "text/plain")->status, 204);
  // This is the raw text of the log line, so it depends on JSON written without a space after the
  // colon.
  const std::string logged = R"("path":"/desktop/auth/logged-out/ran")";
  EXPECT_NE(wait_for_log(logged).find(logged), std::string::npos);
}

TEST_F(BrowserRoutesTest, ProbeTargetAnswersAndOutageSwitchTakesEverythingDown) {
  EXPECT_EQ(client_->Head("/")->status, 200);
  EXPECT_EQ(get("/")->status, 200);
  // The session is opened before the outage so that the last check can show it is still valid
  // afterwards.
  const auto session = sign_in();

  const auto down = post("/__test/control", {{"down", true}});
  ASSERT_EQ(down->status, 200);
  // The answer reports both settings, including the delay that the request did not mention.
  EXPECT_EQ(json::parse(down->body), (json{{"down", true}, {"delay_ms", 0}}));
  EXPECT_EQ(client_->Head("/")->status, 503);
  EXPECT_EQ(get("/dashboard/decks/3?tab=a&desktop=1", session)->status, 503);
  const auto api_down = api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}});
  EXPECT_EQ(api_down->status, 503);
  EXPECT_TRUE(json::parse(api_down->body)["message"].is_string());

  // The control route has to keep answering during an outage, or the service could not be switched
  // back on.
  ASSERT_EQ(post("/__test/control", {{"down", false}})->status, 200);
  EXPECT_EQ(client_->Head("/")->status, 200);
  // Sessions survive the outage.
  EXPECT_EQ(get("/dashboard/decks/3?tab=a&desktop=1", session)->status, 200);
}

TEST_F(BrowserRoutesTest, ControlSlowsAnswersAndRejectsBadInput) {
  ASSERT_EQ(post("/__test/control", {{"delay_ms", 300}})->status, 200);
  // Uses the steady clock because the service's own clock stands still unless a test advances it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->Head("/")->status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  ASSERT_EQ(post("/__test/control", {{"delay_ms", 0}})->status, 200);

  // Covers a wrong type, a negative number, a fraction and a delay that is too long. The HEAD
  // request after the loop shows that the refused "down" value did not start an outage.
  for (const auto& bad : {json{{"down", "yes"}}, json{{"delay_ms", -1}}, json{{"delay_ms", 1.5}},
                          json{{"delay_ms", 60001}}}) {
    EXPECT_EQ(post("/__test/control", bad)->status, 422) << bad.dump();
  }
  EXPECT_EQ(client_->Head("/")->status, 200);
}

}  // namespace
}  // namespace peltovarine::account_service::testing
