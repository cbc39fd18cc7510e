// A real account service on an ephemeral port with a movable clock, fast password hashing,
// captured reset codes and a request log file.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "service.h"

namespace peltovarine::account_service::testing {

// The account that SetUp creates and sign_in() uses.
inline constexpr const char* kDemoEmail = "demo@example.com";
inline constexpr const char* kDemoPassword = "correct horse battery";

// The server thread calls back into this object for the time and for reset codes, so the thread
// must have ended before the members are destroyed. TearDown takes care of that.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep the files of parallel runs apart.
    log_path_ = std::filesystem::temp_directory_path() /
                ("account-service-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl");
    // Lines left by an aborted run with the same name could satisfy a search in the log.
    std::filesystem::remove(log_path_);
    std::string error;
    log_ = RequestLog::open(log_path_.string(), error);
    ASSERT_TRUE(log_) << error;

    ServiceOptions options;
    options.pbkdf2_iterations = 1000;
    options.test_control = true;
    // The service sees the start time plus the offset, so its time stands still until advance()
    // moves it.
    options.now = [this] { return start_ + Clock::duration(offset_.load()); };
    options.deliver_reset_code = [this](const std::string& email, const ResetCode& code) {
      // The service delivers codes from its own threads while the test reads them, so both sides
      // take this lock. A newer code replaces the older one for the same address.
      std::lock_guard lock(codes_mutex_);
      codes_[email] = code.code;
    };
    service_ = std::make_unique<AccountService>(options, log_.get());
    ASSERT_TRUE(service_->add_account(kDemoEmail, "Demo User", kDemoPassword));
    // Port 0 lets the system choose a free port. Binding has to come before the thread and the
    // client, which both rely on it.
    ASSERT_GT(service_->bind(0), 0);
    server_thread_ = std::thread([this] { service_->serve(); });
    while (!service_->running()) std::this_thread::yield();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
  }

  void TearDown() override {
    // TearDown also runs when an assertion stopped SetUp early, so the service may be null and the
    // thread not started. Otherwise stop() must precede join(), which waits for serve() to return.
    if (service_) service_->stop();
    if (server_thread_.joinable()) server_thread_.join();
    std::filesystem::remove(log_path_);
  }

  httplib::Result post(const std::string& path, const nlohmann::json& body) {
    return client_->Post(path, body.dump(), "application/json");
  }
  httplib::Result api(const std::string& endpoint, const nlohmann::json& body) {
    return post("/api/desktop/auth" + endpoint, body);
  }
  httplib::Result get(const std::string& target, const std::string& session = "") {
    httplib::Headers headers;
    // The unrelated first cookie makes the service pick its own out of several. An empty session
    // sends no Cookie header at all.
    if (!session.empty()) headers.emplace("Cookie", "other=1; peltovarine_session=" + session);
    return client_->Get(target, headers);
  }

  // A client whose requests come from another loopback address, such as "127.0.0.2".
  std::unique_ptr<httplib::Client> client_from(const std::string& address) const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    // The callback runs later, when the client opens its socket, so it holds its own copy of the
    // address. Binding the socket sets the sender's address; the port stays 0 and is chosen by the
    // system.
    client->set_socket_options([address](socket_t sock) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, address.c_str(), &local.sin_addr);
      // Unbound, the request would come from 127.0.0.1 and test the wrong address.
      if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        ADD_FAILURE() << "cannot send from " << address;
    });
    return client;
  }

  // The whole seconds of Retry-After; 0 without the header or a number in it.
  static int retry_after(const httplib::Response& res) {
    return std::atoi(res.get_header_value("Retry-After").c_str());
  }

  // Takes effect at once for the running service, because its threads read the same atomic offset.
  void advance(Clock::duration by) { offset_ += by.count(); }
  std::string reset_code_for(const std::string& email) {
    std::lock_guard lock(codes_mutex_);
    // Gives "" when no code has arrived, and checks first because operator[] would insert an empty
    // entry.
    return codes_.contains(email) ? codes_[email] : "";
  }
  // Polls every 10 ms for up to 5 seconds of real time. It returns the text even if the needle
  // never appeared, so the caller has to check for it.
  std::string wait_for_log(const std::string& needle) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto text = log_text();
    while (text.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      text = log_text();
    }
    return text;
  }
  std::string port_text() const { return std::to_string(service_->port()); }
  std::string log_text() const {
    // Opens the file anew on each call and so reads what has been written up to then. A file that
    // cannot be opened gives an empty text.
    std::ifstream in(log_path_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Signs in and follows the hand-off; the session token from the cookie.
  std::string sign_in() {
    auto login = api("/login", {{"email", kDemoEmail}, {"password", kDemoPassword}});
    // A refused login gives "" and no test failure, so that tests can also use this to show that
    // signing in no longer works.
    if (!login || login->status != 200) return "";
    const auto url = nlohmann::json::parse(login->body)["handoff_url"].get<std::string>();
    auto callback = get(url.substr(url.find("/desktop/")));
    if (!callback || callback->status != 302) return "";
    const auto cookie = callback->get_header_value("Set-Cookie");
    // For "peltovarine_session=ab; Path=/" the first '=' is at 19 and the semicolon at 22, so the
    // token starts at 20 and has 2 characters.
    const auto start = cookie.find('=') + 1;
    return cookie.substr(start, cookie.find(';') - start);
  }

  std::unique_ptr<AccountService> service_;
  std::unique_ptr<httplib::Client> client_;

 private:
  const Clock::time_point start_ = Clock::now();
  // Holds the offset as a raw tick count, since the test thread changes it while server threads
  // read it.
  std::atomic<Clock::duration::rep> offset_{0};
  std::mutex codes_mutex_;
  std::map<std::string, std::string> codes_;
  std::filesystem::path log_path_;
  std::unique_ptr<RequestLog> log_;
  std::thread server_thread_;
};

}  // namespace peltovarine::account_service::testing
