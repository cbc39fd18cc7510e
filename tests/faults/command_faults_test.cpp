// The service commands against servers that fail on purpose, through the whole command path:
// each fault ends in the right reply, exactly one, and the handler keeps serving calls after it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "faults/fault_server.hpp"
#include "kehys/json/json_text.hpp"
#include "service/local_server.hpp"
#include "src/lib/command_handler.hpp"
#include "support/memory_backend.hpp"

namespace {

using namespace std::chrono_literals;
using faults::FaultServer;
using kehys::Json;

constexpr const char* kPassword = "Fault-Secret-7f3a";
constexpr const char* kHandoff =
    R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://x/desktop/auth/callback?t=1","message":"Hi"})";
constexpr const char* kFallback = "Something went wrong. Please try again.";
constexpr const char* kDecode = "error decoding response body";
constexpr auto kLimit = 1500ms;  // the account and probe limits in these tests

struct Reply {
  bool ok = false;
  Json value;
};

// Makes calls and keeps every reply the sink saw, so that a doubled reply shows.
class Calls {
 public:
  Calls() : backend_(test_support::MemoryBackend::create()) {
    backend_->add_window("main", "kehys://localhost/");
  }

  // Runs one call and waits for its reply, then a little longer for a second one.
  std::vector<Reply> run(const std::string& name, Json args, const std::string& base_url) {
    auto replies = std::make_shared<Shared>();
    kehys::CommandCall call{name, std::move(args), backend_->window("main"), backend_->app(),
                            kehys::Responder([replies](bool ok, const Json& value) {
                              std::lock_guard lock(replies->mutex);
                              replies->list.push_back({ok, value});
                              replies->arrived.notify_all();
                            })};
    peltovarine::ServiceSettings settings{
        .base_url = base_url, .account_timeout = kLimit, .probe_timeout = kLimit};
    EXPECT_TRUE(peltovarine::handle_command(call, settings));
    std::unique_lock lock(replies->mutex);
    replies->arrived.wait_for(lock, kLimit * 4, [&] { return !replies->list.empty(); });
    replies->arrived.wait_for(lock, 200ms, [&] { return replies->list.size() > 1; });
    return replies->list;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Reply> list;
  };
  std::shared_ptr<test_support::MemoryBackend> backend_;
};

Json login_args() {
  return Json{{"payload", {{"email", "fault@example.com"}, {"password", kPassword}}}};
}

Json command_error(const std::string& message, std::optional<int> status) {
  return Json{{"errors", nullptr},
              {"message", message},
              {"status", status ? Json(*status) : Json(nullptr)}};
}

// A handoff answer after `delay`, as proof that the handler still works after a fault.
void expect_still_serving(Calls& calls) {
  test_support::RawServer healthy(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(std::string(kHandoff).size()) + "\r\nConnection: close\r\n\r\n" + kHandoff);
  auto replies = calls.run("desktop_login", login_args(), healthy.base_url());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_EQ(replies[0].value["message"], "Hi");
}

struct AccountFault {
  const char* name;
  FaultServer::Script script;
  bool ok;
  // The expected reply; a "{url}" in the message stands for the server's base URL.
  std::string message;
  std::optional<int> status;
};

std::string with_url(std::string text, const std::string& base_url) {
  if (auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, base_url);
  return text;
}

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(CommandFaults, AccountCallsEndInTheirErrorWithExactlyOneReply) {
  const std::string sending = "error sending request for url ({url}/api/desktop/auth/login)";
  const std::string deep = nested(10'000);
  const std::vector<AccountFault> cases = {
      {"reset in the middle of the headers",
       [](int fd, const std::string&) {
         faults::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Ty");
         std::this_thread::sleep_for(50ms);
         faults::reset(fd);
       },
       false,
       sending,
       {}},
      {"reset in the middle of a 2xx body",
       [](int fd, const std::string&) {
         faults::send_all(fd, faults::answer_head(200, 400) + std::string(kHandoff).substr(0, 20));
         std::this_thread::sleep_for(50ms);
         faults::reset(fd);
       },
       false,
       kDecode,
       {}},
      {"reset in the middle of an error body",
       [](int fd, const std::string&) {
         faults::send_all(fd, faults::answer_head(422, 400) + R"({"message":"Inva)");
         std::this_thread::sleep_for(50ms);
         faults::reset(fd);
       },
       false, kFallback, 422},
      {"headers slower than the limit",
       [](int fd, const std::string&) {
         std::this_thread::sleep_for(kLimit + 700ms);
         faults::send_all(fd, faults::answer(200, kHandoff));
         ::close(fd);
       },
       false,
       sending,
       {}},
      {"a 2xx body slower than the limit",
       [](int fd, const std::string&) {
         std::string body = kHandoff;
         faults::send_all(fd, faults::answer_head(200, body.size()));
         for (char c : body) {
           if (!faults::send_all(fd, std::string(1, c))) break;
           std::this_thread::sleep_for(100ms);
         }
         ::close(fd);
       },
       false,
       kDecode,
       {}},
      {"a 2xx body of 50 MB that is no record",
       faults::answering(200, std::string(50u << 20, 'x')),
       false,
       kDecode,
       {}},
      {"invalid UTF-8 in a 2xx body",
       faults::answering(200,
                         "{\"expires_at\":\"t\",\"handoff_url\":\"u\",\"message\":\"\xff\xfe\"}"),
       false,
       kDecode,
       {}},
      {"invalid UTF-8 in an error body",
       faults::answering(422, "{\"message\":\"bad \xc3\x28 byte\"}"), false, kFallback, 422},
      {"JSON nested 10,000 levels as a 2xx body", faults::answering(200, deep), false, kDecode, {}},
      {"JSON nested 10,000 levels under an unknown key of an error body",
       faults::answering(500, R"({"message":"m","x":)" + deep + "}"), false, kFallback, 500},
  };

  Calls calls;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(c.script);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto replies = calls.run("desktop_login", login_args(), server.base_url());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(replies[0].value["message"], c.message);
    } else {
      EXPECT_EQ(replies[0].value, command_error(with_url(c.message, server.base_url()), c.status));
    }
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    EXPECT_EQ(err.find(kPassword), std::string::npos);
  }
  expect_still_serving(calls);
}

// The process's peak resident size in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Lowers the peak to the present size, with memory freed earlier handed back to the system
// first, so that neither an earlier peak nor reused pages hide what comes next.
long reset_peak_kib() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak_kib();
}

// What one call may add to the peak: the body read up to the client's limit and the call's own
// small allocations. AddressSanitizer adds red zones and shadow memory and never reuses a freed
// block at once, so each step by which the body grew stays resident.
#ifdef __SANITIZE_ADDRESS__
constexpr long kPeakGrowthKib = 8192;
#else
constexpr long kPeakGrowthKib = 4096;
#endif

// Answers `status` with `record` and then spaces, `length` bytes in all, or spaces without end
// when there is no length. The spaces go out a chunk at a time and are never held whole.
FaultServer::Script padded(int status, std::string record, std::optional<std::size_t> length,
                           std::chrono::milliseconds pause = 0ms) {
  return [=](int fd, const std::string&) {
    static const std::string spaces(64u << 10, ' ');
    std::string head = "HTTP/1.1 " + std::to_string(status) +
                       " X\r\nContent-Type: application/json\r\n" +
                       (length ? "Content-Length: " + std::to_string(*length) + "\r\n" : "") +
                       "Connection: close\r\n\r\n";
    bool open = faults::send_all(fd, head + record);
    for (std::size_t sent = record.size(); open && (!length || sent < *length);) {
      std::size_t n = length ? std::min(spaces.size(), *length - sent) : spaces.size();
      open = faults::send_all(fd, std::string_view(spaces).substr(0, n));
      sent += n;
      std::this_thread::sleep_for(pause);
    }
    ::close(fd);
  };
}

struct HugeBody {
  const char* name;
  const char* command;
  FaultServer::Script script;
  Json reply;
};

void PrintTo(const HugeBody& c, std::ostream* out) {
  *out << c.name;
}

// One process per case under CTest: a peak left by one case cannot hide the next.
class HugeBodies : public testing::TestWithParam<HugeBody> {};

TEST_P(HugeBodies, EndInTheirErrorWithOneReplyAndFlatMemory) {
  const HugeBody& c = GetParam();
  Calls calls;
  // The HTTP library and the runtime's threads are in place before anything is measured.
  expect_still_serving(calls);
  FaultServer server(c.script);
  const long before = reset_peak_kib();
  auto args = std::string_view(c.command) == "desktop_login" ? login_args() : Json::object();
  auto replies = calls.run(c.command, std::move(args), server.base_url());
  const long grown = peak_kib() - before;
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].value, c.reply);
  EXPECT_LT(grown, kPeakGrowthKib) << "the peak resident size grew by " << grown << " KiB";
  expect_still_serving(calls);
}

constexpr std::size_t kHuge = 256u << 20;

INSTANTIATE_TEST_SUITE_P(
    CommandFaults, HugeBodies,
    testing::Values(HugeBody{"Record2xxPaddedTo256MiB", "desktop_login",
                             padded(200, kHandoff, kHuge), command_error(kDecode, {})},
                    HugeBody{"ErrorBodyPaddedTo256MiB", "desktop_login",
                             padded(422, R"({"message":"Invalid."})", kHuge),
                             command_error(kFallback, 422)},
                    HugeBody{"Body2xxWithoutEnd", "desktop_login",
                             padded(200, kHandoff, std::nullopt, 10ms), command_error(kDecode, {})},
                    HugeBody{"ErrorBodyWithoutEnd", "desktop_login",
                             padded(500, R"({"message":"Down."})", std::nullopt, 10ms),
                             command_error(kFallback, 500)},
                    HugeBody{"BodyOf256MiBAfterTheAnswerToHead", "desktop_check_connectivity",
                             padded(404, "", kHuge), Json{{"online", true}}}),
    [](const testing::TestParamInfo<HugeBody>& info) { return std::string(info.param.name); });

TEST(CommandFaults, RefusedConnectionNamesTheUrl) {
  Calls calls;
  const std::string base = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  auto replies = calls.run("desktop_login", login_args(), base);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(
      replies[0].value,
      command_error("error sending request for url (" + base + "/api/desktop/auth/login)", {}));
  auto probe = calls.run("desktop_check_connectivity", Json::object(), base);
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].value, (Json{{"online", false}}));
  expect_still_serving(calls);
}

// /api/desktop/auth/login redirects to /hop/1, each hop to the next until `stop`, which
// answers; a loop redirects to itself for ever.
void serve_redirects(test_support::LocalServer& server, int stop) {
  auto redirect = [](httplib::Response& res, const std::string& to) {
    res.status = 307;  // keeps the POST and its body on every hop
    res.set_header("Location", to);
  };
  server.routes().Post("/api/desktop/auth/login",
                       [=](const httplib::Request&, httplib::Response& res) {
                         redirect(res, stop < 0 ? "/loop" : "/hop/1");
                       });
  server.routes().Post(R"(/hop/(\d+))", [=](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n >= stop) {
      res.set_content(kHandoff, "application/json");
    } else {
      redirect(res, "/hop/" + std::to_string(n + 1));
    }
  });
  server.routes().Post(
      "/loop", [=](const httplib::Request&, httplib::Response& res) { redirect(res, "/loop"); });
}

TEST(CommandFaults, RedirectsAreFollowedTenTimesAndNoMore) {
  struct Case {
    const char* name;
    int stop;
    std::optional<std::string> failing_path;  // none: the hand-off arrives
  };
  const std::vector<Case> cases = {
      {"10 redirects", 10, {}},
      {"11 redirects", 11, "/hop/10"},
      {"a redirect loop", -1, "/loop"},
  };
  Calls calls;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LocalServer server;
    serve_redirects(server, c.stop);
    auto replies = calls.run("desktop_login", login_args(), server.base_url());
    ASSERT_EQ(replies.size(), 1u);
    if (!c.failing_path) {
      EXPECT_TRUE(replies[0].ok);
      EXPECT_EQ(replies[0].value["handoff_url"], "https://x/desktop/auth/callback?t=1");
    } else {
      EXPECT_EQ(replies[0].value, command_error("error following redirect for url (" +
                                                    server.base_url() + *c.failing_path + ")",
                                                {}));
    }
  }
  expect_still_serving(calls);
}

TEST(CommandFaults, ConnectivityFollowsTheStatusClassOfTheHeadAnswer) {
  struct Case {
    const char* name;
    std::string head;  // the whole answer to HEAD, or empty for silence until the limit
    bool online;
  };
  const std::vector<Case> cases = {
      {"1xx and then nothing", "HTTP/1.1 100 Continue\r\n\r\n", false},
      {"2xx", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"3xx without a location", "HTTP/1.1 304 Not Modified\r\n\r\n", true},
      {"4xx", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", true},
      {"5xx", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", false},
      {"a status from 600 up", "HTTP/1.1 600 Odd\r\nContent-Length: 0\r\n\r\n", true},
      {"no answer within the limit", "", false},
      {"a reset before the status line", "reset", false},
  };
  Calls calls;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server([&](int fd, const std::string& request) {
      EXPECT_TRUE(request.starts_with("HEAD / ")) << request;
      if (c.head == "reset") return faults::reset(fd);
      if (!c.head.empty()) faults::send_all(fd, c.head);
      std::this_thread::sleep_for(kLimit + 300ms);  // holds the connection open past the limit
      ::close(fd);
    });
    auto replies = calls.run("desktop_check_connectivity", Json::object(), server.base_url());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].value, (Json{{"online", c.online}}));
  }
}

TEST(CommandFaults, ADeeplyNestedPayloadIsRefusedWithoutContactingTheService) {
  FaultServer server(faults::answering(200, kHandoff));
  // Built and handed over without a copy: the test itself must not be what recurses.
  auto make_args = [](bool inside_a_field) {
    Json payload = Json::parse(nested(10'000));
    if (inside_a_field) {
      // The deep member goes in last: an ordered object copies its members when it grows.
      Json object = Json::object();
      object["password"] = "p";
      object["email"] = std::move(payload);
      payload = std::move(object);
    }
    Json args = Json::object();
    args["payload"] = std::move(payload);
    return args;
  };
  Calls calls;
  for (bool inside_a_field : {false, true}) {
    auto replies = calls.run("desktop_login", make_args(inside_a_field), server.base_url());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_TRUE(replies[0].value.is_string()) << replies[0].value;
  }
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace

namespace {

// The bridge's guard against page text nested deeper than parsing and copying can survive.
TEST(JsonNesting, CountsArraysAndObjectsButNotStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  const std::vector<Case> cases = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{}]})", 3, true},
      {R"({"a":[{}]})", 2, false},
      {"[[],[],[]]", 2, true},  // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[["])", 1, true},     // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, false},  // an escaped backslash does
      {"]]]][[", 2, true},            // stray closers do not buy depth
      {nested(10'000), 128, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(kehys::json_nesting_within(c.text, c.limit), c.within);
  }
}

}  // namespace
