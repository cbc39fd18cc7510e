/*
 * Checks probe_connectivity against a real HTTP server living in the test process. LocalService
 * binds a free loopback port, serves on its own thread and notes the method and User-Agent of
 * requests that reach its handlers. The first two tests build URLs from it and probe them, and the
 * first also examines the noted requests. Handlers run on the server's threads, so that list is
 * guarded by a mutex. The last test needs no service: it probes a closed port and texts that are
 * not URLs.
 */
#include "src/service/connectivity.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/local_server.hpp"

namespace peltovarine::service {
namespace {

using namespace std::chrono_literals;

// A service on 127.0.0.1 answering /status/N with N, plus a redirect and a slow answer.
class LocalService {
 public:
  LocalService() {
    // httplib hands HEAD requests to Get handlers as well, which is how the probe's requests end
    // up here.
    server_.Get(R"(/status/(\d+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  record(request);
                  response.status = std::stoi(request.matches[1]);
                });
    server_.Get(R"(/redirect/(\d+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                  record(request);
                  response.set_redirect("/status/" + std::string(request.matches[1]), 302);
                });
    // Answers only when the service goes, or after a minute: far later than any limit.
    server_.Get("/slow", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      for (int i = 0; i < 6000 && !going_; ++i) std::this_thread::sleep_for(10ms);
      response.status = 200;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LocalService() {
    // Must come before stop() and join(): a /slow handler then leaves its loop within about 10 ms,
    // where otherwise the join could wait out the full 6000 sleeps of 10 ms, one minute.
    going_ = true;
    server_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::atomic<bool> going_{false};

  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(request.method, request.get_header_value("User-Agent"));
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> requests_;
};

TEST(ConnectivityProbe, OnlyServerErrorsAndSilenceAreOffline) {
  LocalService service;
  struct Row {
    const char* path;
    bool online;
  };
  // 499 and 500 pin the boundary. /redirect/503 must be offline, which shows that the redirect is
  // followed: the 302 itself is below 500.
  for (const auto& row :
       {Row{"/status/200", true}, Row{"/status/204", true}, Row{"/status/401", true},
        Row{"/status/404", true}, Row{"/status/499", true}, Row{"/status/500", false},
        Row{"/status/503", false}, Row{"/status/599", false}, Row{"/redirect/404", true},
        Row{"/redirect/503", false}}) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(probe_connectivity(service.url(row.path), 2s), row.online);
  }
  // A followed redirect leaves two entries, so this also covers the request sent to the redirect's
  // target.
  for (const auto& [method, agent] : service.requests()) {
    EXPECT_EQ(method, "HEAD");
    EXPECT_EQ(agent, "PeltoVarine Desktop");
  }
}

TEST(ConnectivityProbe, SlowerThanTheLimitIsOffline) {
  LocalService service;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_connectivity(service.url("/slow"), 300ms));
  // The limit, not the answer a minute later, ended it (with room for a busy machine).
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ConnectivityProbe, UnreachableOrUnparsableIsOffline) {
  std::string closed = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/";
  EXPECT_FALSE(probe_connectivity(closed, 1s));
  EXPECT_FALSE(probe_connectivity("", 1s));
  EXPECT_FALSE(probe_connectivity("not a url", 1s));
}

}  // namespace
}  // namespace peltovarine::service
