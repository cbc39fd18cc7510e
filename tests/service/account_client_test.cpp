// The account client against real local servers: status classification, client failures, the
// exact request on the wire, and calls side by side.
#include "src/service/account_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "service/local_server.hpp"
#include "src/service/account_records.hpp"

namespace peltovarine::service {
namespace {

using namespace std::chrono_literals;
using Errors = std::optional<FieldErrors>;

// A complete success record, shared by the tests that need a hand-off. Its three values are
// checked one by one in ReadsTheSuccessRecord.
constexpr const char* kHandoff =
    R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://svc/desktop/auth/callback?t=1","message":"Welcome"})";
const LoginPayload kLogin{"user@example.com", "secret"};

struct Expected {
  std::string message;
  // An absent value and an empty map are different results here, and the comparison keeps them
  // apart.
  Errors errors;
  // Absent when the failure isn't tied to an HTTP error status, such as a refused connection or a
  // success answer that can't be decoded.
  std::optional<std::uint16_t> status;
};

void expect_error(const std::expected<HandoffResponse, CommandError>& result,
                  const Expected& expected) {
  // Returns from this helper only, so the error below is never read from a success; the calling
  // test itself goes on.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, expected.message);
  EXPECT_EQ(result.error().errors, expected.errors);
  EXPECT_EQ(result.error().status, expected.status);
}

struct StatusCase {
  const char* name;
  int status;
  std::string body;
  const char* content_type;
  Expected expected;
};

TEST(AccountClient, ClassifiesAnswersByStatus) {
  const std::string fallback(kFallbackMessage);
  // Expected for 200 and 204 answers that don't hold a full record; those errors carry no status.
  const std::string decode = "error decoding response body";
  // Outside the 2xx range the status is kept and the body is read for a message and errors. A
  // missing message gives the fallback, but an empty one stays empty, and an empty errors map
  // stays present. If one part has the wrong type, the whole body is given up: the "kept?" row
  // ends with the fallback and no errors.
  const std::vector<StatusCase> cases = {
      {"200 without handoff_url",
       200,
       R"({"expires_at":"t","message":"m"})",
       "application/json",
       {decode, {}, {}}},
      {"200 with a mistyped field",
       200,
       R"({"expires_at":5,"handoff_url":"u","message":"m"})",
       "application/json",
       {decode, {}, {}}},
      {"200 followed by more text",
       200,
       std::string(kHandoff) + "{}",
       "application/json",
       {decode, {}, {}}},
      {"204 empty", 204, "", "application/json", {decode, {}, {}}},
      {"422 message and errors",
       422,
       R"({"message":"Invalid.","errors":{"password":["too short"],"email":["taken","bad"]}})",
       "application/json",
       {"Invalid.", FieldErrors{{"email", {"taken", "bad"}}, {"password", {"too short"}}}, 422}},
      {"500 HTML", 500, "<html><body>Oops</body></html>", "text/html", {fallback, {}, 500}},
      {"401 errors without message",
       401,
       R"({"errors":{"email":["unknown"]}})",
       "application/json",
       {fallback, FieldErrors{{"email", {"unknown"}}}, 401}},
      {"403 empty message", 403, R"({"message":""})", "application/json", {"", {}, 403}},
      {"419 empty errors map",
       419,
       R"({"message":"m","errors":{}})",
       "application/json",
       {"m", FieldErrors{}, 419}},
      {"422 errors value not a list loses the message",
       422,
       R"({"message":"kept?","errors":{"email":"one"}})",
       "application/json",
       {fallback, {}, 422}},
      {"304 not modified", 304, "", "application/json", {fallback, {}, 304}},
      {"302 without location",
       302,
       R"({"message":"moved"})",
       "application/json",
       {"moved", {}, 302}},
      {"600 is an error status too", 600, "", "text/plain", {fallback, {}, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so every route answers with its own row. The handler refers to
    // c, which outlives the server in each iteration.
    test_support::LocalServer server;
    server.routes().Post("/api/desktop/auth/login",
                         [&](const httplib::Request&, httplib::Response& res) {
                           res.status = c.status;
                           // With an empty body no content type is set either, so that column has
                           // no effect in such rows.
                           if (!c.body.empty()) res.set_content(c.body, c.content_type);
                         });
    // The client is given only "/login" and adds the "/api/desktop/auth" prefix itself; the route
    // above matches only if it does.
    expect_error(post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin),
                 c.expected);
  }
}

TEST(AccountClient, ReadsTheSuccessRecord) {
  test_support::LocalServer server;
  server.routes().Post("/api/desktop/auth/login",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_content(kHandoff, "application/json");
                       });
  auto result = post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin);
  // The streamed message is evaluated only when the assertion fails, which is the only time
  // error() may be read.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->handoff_url, "https://svc/desktop/auth/callback?t=1");
  EXPECT_EQ(result->expires_at, "2030-01-01T00:00:00Z");
  EXPECT_EQ(result->message, "Welcome");
}

TEST(AccountClient, SendsExactlyThePayloadWithTheAccountHeadersInOrder) {
  // The answer is written out by hand because the raw server deals in plain bytes; Content-Length
  // is computed so that it always matches the record.
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(std::strlen(kHandoff)) + "\r\nConnection: close\r\n\r\n" +
                      kHandoff;
  test_support::RawServer server(reply);
  ASSERT_TRUE(post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin));

  auto requests = server.requests();
  // One call must make exactly one request, with no retry or probe before it.
  ASSERT_EQ(requests.size(), 1u);
  const std::string& raw = requests[0];
  auto head_end = raw.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  // Skips the four characters of the blank line. Comparing the whole rest shows that nothing but
  // the two payload fields is sent, in this order.
  EXPECT_EQ(raw.substr(head_end + 4), R"({"email":"user@example.com","password":"secret"})");

  std::vector<std::string> lines;
  std::string head = raw.substr(0, head_end);
  // The head was cut before its final line break, so the last line has none and runs to the end;
  // start then passes the size and the loop stops. "A\r\nB" gives "A" and "B".
  for (std::size_t start = 0; start <= head.size();) {
    auto end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "POST /api/desktop/auth/login HTTP/1.1");
  std::vector<std::string> ours;  // the headers the client chooses, in wire order
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // These two depend on the port and the body length, so they are left out of the exact
    // comparison.
    if (lines[i].starts_with("Host:") || lines[i].starts_with("Content-Length:")) continue;
    ours.push_back(lines[i]);
  }
  // Compares a vector, so a changed order or any additional header fails as well.
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "Content-Type: application/json", "Accept: application/json",
                      "User-Agent: PeltoVarine Desktop", "X-Requested-With: XMLHttpRequest"}));
  EXPECT_EQ(head.find("Cookie"), std::string::npos);
}

TEST(AccountClient, UnreachableServiceNamesTheFullUrl) {
  // The port has no listener, so the connection fails before there is any answer, and the error
  // has no status.
  std::string base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  expect_error(post_account_request<HandoffResponse>({base}, "/login", kLogin),
               {"error sending request for url (" + base + "/api/desktop/auth/login)", {}, {}});
}

// An empty text, a text that isn't a URL and an unsupported scheme all fail before sending. The
// message names no URL, unlike the one for a failed connection.
TEST(AccountClient, AnUnusableBaseUrlIsABuilderError) {
  for (std::string base : {"", "not a url", "ftp://127.0.0.1"}) {
    SCOPED_TRACE(base);
    expect_error(post_account_request<HandoffResponse>({base}, "/login", kLogin),
                 {"builder error", {}, {}});
  }
}

TEST(AccountClient, HeadersLaterThanTheLimitFailToSend) {
  // Declared before the server so that it is destroyed after it; the handler reads it by
  // reference.
  std::atomic<bool> done{false};
  test_support::LocalServer server;
  // Answers a minute late, or once the test is over: far later than the limit.
  server.routes().Post("/api/desktop/auth/login",
                       [&done](const httplib::Request&, httplib::Response& res) {
                         // 6000 waits of 10 ms make up the minute, and checking `done` each time
                         // lets the handler end early.
                         for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(10ms);
                         res.set_content(kHandoff, "application/json");
                       });
  auto started = std::chrono::steady_clock::now();
  expect_error(
      post_account_request<HandoffResponse>({server.base_url(), 300ms}, "/login", kLogin),
      {"error sending request for url (" + server.base_url() + "/api/desktop/auth/login)", {}, {}});
  // A wide bound between the 300 ms limit and the minute-long answer: a slow machine passes, while
  // a client that ignores its limit does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // Releases the waiting handler before the server goes out of scope; otherwise it could keep
  // sleeping for the rest of its minute.
  done = true;
}

TEST(AccountClient, ABodySlowerThanTheLimitIsReadAsUnreadable) {
  // The headers arrive in time, so the status is known and decides the outcome: 200 becomes a
  // decoding error without a status, 500 keeps its status and gets the fallback message.
  for (int status : {200, 500}) {
    SCOPED_TRACE(status);
    test_support::LocalServer server;
    server.routes().Post(
        "/api/desktop/auth/login", [status](const httplib::Request&, httplib::Response& res) {
          res.status = status;
          // Promises 100 bytes but delivers 11, then sleeps 800 ms, well past the 300 ms limit,
          // and ends the body unfinished.
          res.set_content_provider(100, "application/json",
                                   [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) sink.write("{\"message\":", 11);
                                     std::this_thread::sleep_for(800ms);
                                     return false;
                                   });
        });
    auto result =
        post_account_request<HandoffResponse>({server.base_url(), 300ms}, "/login", kLogin);
    if (status == 200) {
      expect_error(result, {"error decoding response body", {}, {}});
    } else {
      expect_error(result, {std::string(kFallbackMessage), {}, 500});
    }
  }
}

// /hop/N redirects to /hop/N+1 until N reaches `stop`, which answers the hand-off.
void serve_redirect_chain(test_support::LocalServer& server, int stop) {
  // Only GET routes exist for the hops, so the client has to turn its POST into a GET when it
  // follows the 302.
  server.routes().Post(
      "/api/desktop/auth/login",
      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop/1", 302); });
  server.routes().Get(R"(/hop/(\d+))", [stop](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n < stop) {
      res.set_redirect("/hop/" + std::to_string(n + 1), 302);
    } else {
      res.set_content(kHandoff, "application/json");
    }
  });
}

TEST(AccountClient, FollowsUpToTenRedirects) {
  test_support::LocalServer server;
  serve_redirect_chain(server, 10);  // the login answer and hops 1 to 9 redirect: ten in a row
  auto result = post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->message, "Welcome");
}

TEST(AccountClient, TheEleventhRedirectFails) {
  test_support::LocalServer server;
  // The login answer and hops 1 to 10 make eleven redirects. The error names /hop/10, the address
  // that sent the one too many, not the /hop/11 it pointed to.
  serve_redirect_chain(server, 11);
  expect_error(post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin),
               {"error following redirect for url (" + server.base_url() + "/hop/10)", {}, {}});
}

TEST(AccountClient, AFollowedRedirectsFinalAnswerIsClassified) {
  test_support::LocalServer server;
  server.routes().Post(
      "/api/desktop/auth/login",
      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/elsewhere", 302); });
  server.routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.status = 422;
    res.set_content(R"({"message":"after redirect"})", "application/json");
  });
  // The status is that of the last answer, 422, not the 302 that led there.
  expect_error(post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin),
               {"after redirect", {}, 422});
}

TEST(AccountClient, ARedirectThatCannotBeFollowedKeepsItsBody) {
  struct Case {
    int status;
    const char* location;
  };
  // Each location has a scheme other than HTTP or is not a valid URL, spread over five redirect
  // statuses.
  const std::vector<Case> cases = {
      {302, "ftp://x/y"},         {302, "http://[::1"}, {301, "mailto:a@example.com"},
      {303, "data:text/plain,x"}, {307, "http://a b/"}, {308, "javascript:alert(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
    test_support::LocalServer server;
    server.routes().Post("/api/desktop/auth/login",
                         [&](const httplib::Request&, httplib::Response& res) {
                           res.status = c.status;
                           res.set_header("Location", c.location);
                           res.set_content(R"({"message":"moved away"})", "application/json");
                         });
    // The redirect answer itself becomes the result: its body is read like any other error body
    // and its own status is reported.
    expect_error(post_account_request<HandoffResponse>({server.base_url()}, "/login", kLogin),
                 {"moved away", {}, static_cast<std::uint16_t>(c.status)});
  }
}

TEST(AccountClient, CallsSideBySideEachGetTheirOwnAnswer) {
  test_support::LocalServer server;
  // The two requests may be handled on different server threads, so inserting into the set needs a
  // lock.
  std::mutex mutex;
  std::set<std::string> peers;
  server.routes().Post(
      "/api/desktop/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard lock(mutex);
          peers.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
        }
        // Holds both calls open together, outside the lock so that one handler doesn't wait for
        // the other.
        std::this_thread::sleep_for(200ms);
        auto email = nlohmann::json::parse(req.body).at("email").get<std::string>();
        // Echoes the caller's email as the message, so an answer handed to the wrong caller would
        // show.
        res.set_content(R"({"expires_at":"t","handoff_url":"u","message":")" + email + "\"}",
                        "application/json");
      });
  auto call = [&](std::string email) {
    return post_account_request<HandoffResponse>({server.base_url()}, "/login",
                                                 LoginPayload{std::move(email), "pw"});
  };
  // launch::async makes each call run on its own thread; a deferred one would only start at get(),
  // and the calls would run one after the other.
  auto first = std::async(std::launch::async, call, "first@example.com");
  auto second = std::async(std::launch::async, call, "second@example.com");
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->message, "first@example.com");
  EXPECT_EQ(b->message, "second@example.com");
  // Two different remote ports mean that each call had a connection of its own.
  EXPECT_EQ(peers.size(), 2u);
}

TEST(AccountClient, ForgottenPasswordReadsTheNotice) {
  test_support::LocalServer server;
  server.routes().Post("/api/desktop/auth/forgot-password",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_content(R"({"message":"Code sent."})", "application/json");
                       });
  // The template argument selects the record to read. A message alone is enough here, while as a
  // HandoffResponse this body would be a decoding error.
  auto result = post_account_request<MessageResponse>({server.base_url()}, "/forgot-password",
                                                      ForgotPasswordPayload{"a@b"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->message, "Code sent.");
}

TEST(AccountClient, HttpErrorsBecomeCommandErrorsWithoutStatus) {
  using kehys::http::HttpError;
  // Converts an error built by hand, without a server. The message has the same form as for an
  // unreachable service, and neither field errors nor a status are made up.
  auto error =
      command_error_from_http_error({HttpError::Kind::Request, "http://x/y", std::nullopt});
  EXPECT_EQ(error.message, "error sending request for url (http://x/y)");
  EXPECT_FALSE(error.errors.has_value());
  EXPECT_FALSE(error.status.has_value());
}

}  // namespace
}  // namespace peltovarine::service
