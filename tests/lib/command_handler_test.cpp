// The command handler through the framework's call path: matching, argument failures, the form
// of every reply, and task commands that never hold up the calling thread.
#include "src/lib/command_handler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/local_server.hpp"
#include "support/memory_backend.hpp"

namespace peltovarine {
namespace {

using namespace std::chrono_literals;
using kehys::Json;

// Drives handle_command with calls made on an in-memory backend and checks what comes back through
// each call's responder. Calls builds the command calls and gathers their replies under one mutex,
// since task commands may answer from another thread. Local servers play the service, and at()
// puts their address into the settings. Replies are numbered by arrival over the whole life of a
// Calls object, so a test that must tell them apart waits for one before it makes the next call.
constexpr const char* kHandoff =
    R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://x/desktop/auth/callback","message":"Hi"})";

// The length is counted from the body's bytes, so a body of "{}" announces Content-Length 2 and
// the client knows where the answer ends.
std::string raw_reply(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// What one responder call delivered. A refused argument arrives as ok false with a plain string, a
// failure of the command itself as ok false with an object.
struct Reply {
  bool ok;
  Json value;
};

// Collects the replies of the calls it makes.
class Calls {
 public:
  // The "main" window has to exist before make() runs, because each call looks it up by that
  // label.
  Calls() : backend_(test_support::MemoryBackend::create()) {
    backend_->add_window("main", "kehys://localhost/");
  }

  // The responder captures this, so the Calls object must outlive each reply, including those of
  // commands still running after handle_command has returned.
  kehys::CommandCall make(std::string name, std::variant<Json, kehys::RawBody> body) {
    return kehys::CommandCall{std::move(name), std::move(body), backend_->window("main"),
                              backend_->app(), kehys::Responder([this](bool ok, const Json& v) {
                                std::lock_guard lock(mutex_);
                                // Stored under the lock before the notification, so a woken waiter
                                // finds the new reply already counted.
                                replies_.push_back({ok, v});
                                arrived_.notify_all();
                              })};
  }

  // A snapshot: further replies may arrive as soon as the lock is released.
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

  // Waits for the n-th reply (1-based).
  Reply wait(std::size_t n = 1, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mutex_);
    // The condition is on the number of replies, so one that came before the wait began ends it at
    // once.
    bool arrived = arrived_.wait_for(lock, limit, [&] { return replies_.size() >= n; });
    EXPECT_TRUE(arrived) << "no reply number " << n;
    // On a timeout the failure is already recorded; the stand-by reply keeps the test from
    // indexing past the end of the vector.
    return arrived ? replies_[n - 1] : Reply{false, Json("timed out")};
  }

  [[nodiscard]] const std::shared_ptr<test_support::MemoryBackend>& backend() const {
    return backend_;
  }

 private:
  std::shared_ptr<test_support::MemoryBackend> backend_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Reply> replies_;
};

// Both timeouts lie well below the 60 s that Calls::wait allows by default.
ServiceSettings at(const std::string& base_url) {
  return {.base_url = base_url, .account_timeout = 5s, .probe_timeout = 2s};
}

TEST(CommandHandler, NamesAreMatchedExactly) {
  Calls calls;
  for (const char* name : {"Open_handoff", "DESKTOP_LOGIN", "desktop_login ", "open_projection", "",
                           "desktop_check_connectivitY", "kehys_version"}) {
    SCOPED_TRACE(name);
    auto call = calls.make(name, Json::object());
    // A false result means the name was not taken, and the responder must then still be unused.
    EXPECT_FALSE(handle_command(call, at("http://127.0.0.1:1")));
    EXPECT_FALSE(call.responder.replied());
  }
}

TEST(CommandHandler, PayloadsThatDoNotReadAreRefusedWithPlainTextAndSendNothing) {
  test_support::RawServer server(raw_reply(kHandoff));
  Calls calls;
  struct Case {
    const char* command;
    std::variant<Json, kehys::RawBody> body;
    const char* reason;
  };
  // The cases go from a missing key and an unusable body form to a wrong type, a missing field and
  // a wrong length. The last array has 2 elements where the record needs 4.
  const std::vector<Case> cases = {
      {"desktop_login", Json::object(), "the key is missing"},
      {"desktop_login", kehys::RawBody{'{', '}'}, "raw byte body"},
      {"desktop_login", Json{{"payload", nullptr}},
       "invalid type: null, expected struct LoginPayload"},
      {"desktop_register",
       Json{{"payload",
             {{"email", "a"},
              {"name", "n"},
              {"password", "p"},
              {"password_confirmation", "p"},
              {"terms", "yes"}}}},
       "invalid type: string \"yes\", expected a boolean"},
      {"desktop_forgot_password", Json{{"payload", Json::object()}}, "missing field `email`"},
      {"desktop_reset_password", Json{{"payload", Json::array({"c", "e"})}},
       "invalid length 2, expected struct ResetPasswordPayload with 4 elements"},
  };
  // Counts on across the cases. Each reply is awaited before the next call is made, so reply n
  // belongs to case n.
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto call = calls.make(c.command, c.body);
    // True even though the payload is bad: the command was recognised, and the refusal travels as
    // its reply.
    ASSERT_TRUE(handle_command(call, at(server.base_url())));
    auto reply = calls.wait(++n);
    EXPECT_FALSE(reply.ok);
    ASSERT_TRUE(reply.value.is_string()) << reply.value.dump();
    auto text = reply.value.get<std::string>();
    EXPECT_NE(text.find("`payload`"), std::string::npos) << text;
    EXPECT_NE(text.find(c.command), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
  // Looked at after the last reply, so a request sent by one of the cases before its reply would
  // show here.
  EXPECT_TRUE(server.requests().empty());
}

// The object form has its fields out of order and one too many; the array form gives them by
// position, email first. Both must lead to the same request body.
TEST(CommandHandler, ExtraKeysAndTheArrayFormSendOnlyTheRecordsFields) {
  test_support::RawServer server(raw_reply(kHandoff));
  Calls calls;
  auto object_form =
      calls.make("desktop_login",
                 Json{{"payload", {{"password", "pw"}, {"remember", true}, {"email", "a@b"}}}});
  ASSERT_TRUE(handle_command(object_form, at(server.base_url())));
  auto first = calls.wait(1);
  auto array_form = calls.make("desktop_login", Json{{"payload", Json::array({"a@b", "pw"})}});
  ASSERT_TRUE(handle_command(array_form, at(server.base_url())));
  auto second = calls.wait(2);

  for (const auto& reply : {first, second}) {
    EXPECT_TRUE(reply.ok);
    // dump() writes no spaces and sorts the keys, which is why kHandoff is written in that form.
    EXPECT_EQ(reply.value.dump(), kHandoff);
  }
  auto requests = server.requests();
  // Must come before the loop, which would pass without checking anything if no request had
  // arrived.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& raw : requests) {
    EXPECT_TRUE(raw.starts_with("POST /api/desktop/auth/login HTTP/1.1\r\n"));
    // The blank line in the expected ending fixes where the body starts, so an extra field such as
    // "remember" would fail wherever it stood.
    EXPECT_TRUE(raw.ends_with("\r\n\r\n{\"email\":\"a@b\",\"password\":\"pw\"}")) << raw;
  }
}

TEST(CommandHandler, ServiceRefusalsReachThePageAsErrorObjects) {
  test_support::LocalServer server;
  server.routes().Post("/api/desktop/auth/reset-password", [](const httplib::Request&,
                                                              httplib::Response& res) {
    res.status = 422;
    res.set_content(R"({"message":"Bad code.","errors":{"password":["short"],"code":["wrong"]}})",
                    "application/json");
  });
  server.routes().Post("/api/desktop/auth/forgot-password",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.set_content(R"({"message":"Sent.","extra":1})", "application/json");
                       });
  Calls calls;
  auto reset = calls.make("desktop_reset_password", Json{{"payload",
                                                          {{"code", "123456"},
                                                           {"email", "e"},
                                                           {"password", "p"},
                                                           {"password_confirmation", "p"}}}});
  ASSERT_TRUE(handle_command(reset, at(server.base_url())));
  auto refused = calls.wait(1);
  EXPECT_FALSE(refused.ok);
  // The HTTP status is added to the service's message and errors. Keys come out sorted at both
  // levels, so "code" precedes "password" although the service sent them the other way round.
  EXPECT_EQ(
      refused.value.dump(),
      R"({"errors":{"code":["wrong"],"password":["short"]},"message":"Bad code.","status":422})");

  auto forgot = calls.make("desktop_forgot_password", Json{{"payload", {{"email", "e"}}}});
  ASSERT_TRUE(handle_command(forgot, at(server.base_url())));
  auto sent = calls.wait(2);
  EXPECT_TRUE(sent.ok);
  // The service's "extra" field is dropped from a successful reply.
  EXPECT_EQ(sent.value.dump(), R"({"message":"Sent."})");
}

TEST(CommandHandler, ImmediateCommandsHaveRepliedWhenTheHandlerReturns) {
  Calls calls;
  auto missing = calls.make("open_handoff", Json::object());
  ASSERT_TRUE(handle_command(missing, at("http://127.0.0.1:1")));
  // count() does not wait, so this proves that the reply came before handle_command returned;
  // wait() alone would also accept a later one.
  ASSERT_EQ(calls.count(), 1u);
  EXPECT_TRUE(calls.wait(1).value.is_string());

  auto wrong_type = calls.make("open_dashboard", Json{{"returnTo", 5}});
  ASSERT_TRUE(handle_command(wrong_type, at("http://127.0.0.1:1")));
  ASSERT_EQ(calls.count(), 2u);
  auto refused = calls.wait(2);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.get<std::string>().find("invalid type: integer `5`, expected a string"),
            std::string::npos);
  // A refused argument must leave the window where it was.
  EXPECT_TRUE(calls.backend()->navigations().empty());

  auto untrusted = calls.make("open_handoff", Json{{"handoffUrl", ""}});
  ASSERT_TRUE(handle_command(untrusted, at("http://127.0.0.1:1")));
  ASSERT_EQ(calls.count(), 3u);
  auto body_failed = calls.wait(3);
  EXPECT_FALSE(body_failed.ok);
  // The argument is present and is a string, so the failure comes from the command itself and is
  // an object, unlike the two refusals above.
  ASSERT_TRUE(body_failed.value.is_object()) << body_failed.value.dump();
  EXPECT_TRUE(body_failed.value.contains("message"));

  auto no_projection = calls.make("open_projection_window", Json::object());
  ASSERT_TRUE(handle_command(no_projection, at("http://127.0.0.1:1")));
  ASSERT_EQ(calls.count(), 4u);
  EXPECT_TRUE(calls.wait(4).value.is_string());
  // The refused call must not have opened a second window.
  EXPECT_EQ(calls.backend()->labels(), std::vector<std::string>{"main"});

  // A missing returnTo and a null one are both accepted.
  for (Json body : {Json::object(), Json{{"returnTo", nullptr}}}) {
    auto dashboard = calls.make("open_dashboard", body);
    // Taken before the call so that each pass checks its own reply: with 4 replies so far, the
    // first pass expects 5 and reads number 5.
    std::size_t before = calls.count();
    ASSERT_TRUE(handle_command(dashboard, at("http://127.0.0.1:1")));
    ASSERT_EQ(calls.count(), before + 1);
    auto opened = calls.wait(before + 1);
    EXPECT_TRUE(opened.ok);
    EXPECT_TRUE(opened.value.is_null());
  }
}

TEST(CommandHandler, TaskCommandsReturnBeforeTheirReplyAndRunSideBySide) {
  // The service answers no sign-in until the test lets it, and counts how many wait at once.
  std::mutex mutex;
  // The handler uses these locals by reference, so they are declared before the server and
  // destroyed after it.
  std::condition_variable changed;
  bool answer = false;
  int waiting = 0, most = 0;
  test_support::LocalServer server;
  server.routes().Post("/api/desktop/auth/login",
                       [&](const httplib::Request&, httplib::Response& res) {
                         std::unique_lock lock(mutex);
                         // Keeps the highest number of requests held at once: if three enter
                         // before one leaves, most stays 3 while waiting falls back to 0.
                         most = std::max(most, ++waiting);
                         changed.notify_all();
                         // Waiting releases the mutex, which lets further requests in to be
                         // counted. The limit ends the handler even if the test never sets answer.
                         changed.wait_for(lock, 60s, [&] { return answer; });
                         --waiting;
                         res.set_content(kHandoff, "application/json");
                       });
  Calls calls;
  for (int i = 0; i < 10; ++i) {
    auto call = calls.make("desktop_login", Json{{"payload", {{"email", "e"}, {"password", "p"}}}});
    ASSERT_TRUE(handle_command(call, at(server.base_url())));
  }
  // The calling (UI) thread got control back before any answer.
  EXPECT_EQ(calls.count(), 0u);
  {
    std::unique_lock lock(mutex);
    // Several calls reach the service side by side, none waiting for another's answer.
    EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return most >= 2; })) << most;
    // Set under the mutex the handlers wait with, so none misses it; requests that come later find
    // it true and do not wait.
    answer = true;
    changed.notify_all();
  }
  // The replies may arrive in any order, which does not matter because all ten must succeed.
  for (std::size_t n = 1; n <= 10; ++n) EXPECT_TRUE(calls.wait(n).ok);
}

TEST(CommandHandler, ConnectivityChecksEachGetTheirOwnReply) {
  test_support::LocalServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    // Makes each answer slow, so the second check can start while the first is still under way.
    std::this_thread::sleep_for(100ms);
    res.status = 404;
  });
  Calls calls;
  for (int i = 0; i < 2; ++i) {
    auto call = calls.make("desktop_check_connectivity", Json::object());
    ASSERT_TRUE(handle_command(call, at(server.base_url())));
  }
  for (std::size_t n = 1; n <= 2; ++n) {
    auto reply = calls.wait(n);
    EXPECT_TRUE(reply.ok);
    // The service answered 404, yet this counts as online: an answer is enough, whatever its
    // status.
    EXPECT_EQ(reply.value.dump(), R"({"online":true})");
  }
  auto offline = calls.make("desktop_check_connectivity", Json::object());
  ASSERT_TRUE(handle_command(
      offline, at("http://127.0.0.1:" + std::to_string(test_support::closed_port()))));
  // Both earlier replies have been awaited, so the third belongs to the offline check.
  EXPECT_EQ(calls.wait(3).value.dump(), R"({"online":false})");
}

}  // namespace
}  // namespace peltovarine
