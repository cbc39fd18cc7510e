/*
 * Checks what the request log records and what it must leave out. The redaction function is tested
 * directly; then a series of account requests with known passwords and tokens is sent, and the log
 * file is searched for those secrets and parsed for the expected entries. The last test runs a
 * service without the fixture, to check the default options and the hold on its port.
 */
#include "request_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "service_fixture.h"

namespace peltovarine::account_service::testing {
namespace {

using nlohmann::json;

TEST(RedactedBody, ReplacesPasswordsAtAnyDepthAndDropsNonJson) {
  EXPECT_EQ(
      redacted_body(R"({"email":"a@b.c","password":"p1","password_confirmation":"p2"})"),
      (json{{"email", "a@b.c"}, {"password", kRedacted}, {"password_confirmation", kRedacted}}));
  // The key is matched whatever its case and inside arrays, and it keeps its original spelling. A
  // reset code is not redacted.
  EXPECT_EQ(json::parse(redacted_body(R"({"payload":[{"Password":"p"}],"code":"123456"})").dump()),
            (json{{"payload", json::array({{{"Password", kRedacted}}})}, {"code", "123456"}}));
  // A body that is not JSON is reduced to its length, here 23 bytes, because a password in it
  // could not be located.
  EXPECT_EQ(redacted_body("email=a&password=secret"), (json{{"unparsed_bytes", 23}}));
  EXPECT_TRUE(redacted_body("").is_null());
}

class RequestLogTest : public ServiceTest {};

TEST_F(RequestLogTest, LogsEachRequestAndResetCodeButNoPasswordOrSession) {
  // Each request uses a different password, so a failed search below tells which request leaked
  // it.
  api("/login", {{"email", kDemoEmail}, {"password", "wrong-password-1"}});
  api("/register", {{"email", "n@example.com"},
                    {"name", "N"},
                    {"password", "register-pass-2"},
                    {"password_confirmation", "register-pass-2"},
                    {"terms", true}});
  api("/forgot-password", {{"email", kDemoEmail}});
  const auto code = reset_code_for(kDemoEmail);
  api("/reset-password", {{"code", code},
                          {"email", kDemoEmail},
                          {"password", "reset-pass-3"},
                          {"password_confirmation", "reset-pass-3"}});
  const auto session = sign_in();  // with the demo password, now refused
  // An empty token confirms that the reset replaced the demo password. The attempt also sends that
  // password, which the search below looks for.
  ASSERT_TRUE(session.empty());
  api("/login", {{"email", kDemoEmail}, {"password", "reset-pass-3"}});
  ASSERT_EQ(get("/dashboard/decks/3?tab=a&desktop=1", "secret-session-token")->status, 302);

  // The log line is written once the answer has gone out; give the server a moment.
  const auto text = wait_for_log("/dashboard/decks/3");
  for (const auto* secret : {"wrong-password-1", "register-pass-2", "reset-pass-3", kDemoPassword,
                             "secret-session-token"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }

  std::vector<json> lines;
  std::istringstream in(text);
  // Parsing throws on a malformed line, so this also checks that each line is a complete JSON
  // value.
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));

  // Finds the first login, the one with the wrong password, hence the 401 below. The default ""
  // covers lines without a path, such as event lines.
  const auto login = std::ranges::find_if(
      lines, [](const json& l) { return l.value("path", "") == "/api/desktop/auth/login"; });
  ASSERT_NE(login, lines.end());
  EXPECT_EQ((*login)["method"], "POST");
  EXPECT_EQ((*login)["status"], 401);
  EXPECT_EQ((*login)["body"], (json{{"email", kDemoEmail}, {"password", kRedacted}}));
  EXPECT_TRUE(std::ranges::any_of((*login)["headers"], [](const json& h) {
    return h[0] == "Content-Type" && h[1] == "application/json";
  }));

  const auto event = std::ranges::find_if(
      lines, [](const json& l) { return l.value("event", "") == "password_reset_code"; });
  ASSERT_NE(event, lines.end());
  EXPECT_EQ((*event)["email"], kDemoEmail);
  EXPECT_EQ((*event)["code"], code);

  const auto deck = std::ranges::find_if(
      lines, [](const json& l) { return l.value("path", "") == "/dashboard/decks/3"; });
  ASSERT_NE(deck, lines.end());
  // The query is stored apart from the path and without the question mark.
  EXPECT_EQ((*deck)["query"], "tab=a&desktop=1");
  EXPECT_EQ((*deck)["location"], "/desktop/auth/logged-out");
  EXPECT_TRUE(std::ranges::any_of(
      (*deck)["headers"], [](const json& h) { return h[0] == "Cookie" && h[1] == kRedacted; }));
}

TEST(PlainService, HasNoControlSwitchAndOwnsItsPort) {
  // Leaves test_control at its default, so the control path must answer 404 like an unknown page.
  ServiceOptions options;
  options.pbkdf2_iterations = 1000;
  AccountService service(options, nullptr);
  ASSERT_GT(service.bind(0), 0);
  // serve() blocks until stop() is called, so it needs its own thread. The port is bound before
  // that, which makes it known to the client.
  std::thread server([&] { service.serve(); });
  while (!service.running()) std::this_thread::yield();
  httplib::Client client("127.0.0.1", service.port());
  EXPECT_EQ(client.Post("/__test/control", R"({"down":true})", "application/json")->status, 404);
  EXPECT_EQ(client.Head("/")->status, 200);

  // A second service cannot take the same port while the first one listens.
  AccountService second(options, nullptr);
  EXPECT_EQ(second.bind(service.port()), -1);

  // Must come before join(), which would otherwise wait for a server that never ends.
  service.stop();
  server.join();
}

}  // namespace
}  // namespace peltovarine::account_service::testing
