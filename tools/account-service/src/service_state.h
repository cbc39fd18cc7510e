// Settings and shared state of one running account service, used by all of its routes.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "account_store.h"
#include "attempt_limiter.h"
#include "request_log.h"
#include "timestamps.h"
#include "token_store.h"

namespace peltovarine::account_service {

struct ServiceOptions {
  Clock::duration handoff_ttl = std::chrono::minutes(2);
  Clock::duration reset_ttl = std::chrono::minutes(15);
  Clock::duration session_ttl = std::chrono::days(30);
  unsigned pbkdf2_iterations = 600'000;
  // Enables POST "/__test/control" (outage and slow answers) for end-to-end tests.
  bool test_control = false;
  // Links on the dashboard pages, in this order.
  std::vector<std::string> links_elsewhere;
  // The system clock when empty; tests move time forward through it.
  std::function<Clock::time_point()> now;
  // Where a reset code is "mailed"; standard output when empty.
  std::function<void(const std::string& email, const ResetCode& code)> deliver_reset_code;
};

inline constexpr const char* kSessionCookie = "peltovarine_session";

// Limits on guessing codes. Reset codes count per account across all of its codes, so that
// asking for a new code does not start over; per client address they count apart for reset
// codes and for hand-off codes. A key that reaches its limit is refused, right codes included,
// until the window that its first wrong code opened has passed.
inline constexpr int kMaxWrongResetCodesPerAccount = 5;
inline constexpr int kMaxWrongCodesPerAddress = 20;
inline constexpr Clock::duration kGuessWindow = std::chrono::minutes(15);

struct ServiceState {
  explicit ServiceState(ServiceOptions opts, RequestLog* request_log)
      : options(std::move(opts)), accounts(options.pbkdf2_iterations), log(request_log) {}

  Clock::time_point now() const { return options.now ? options.now() : Clock::now(); }
  // The origin that the client used, when it is one of ours, so that a hand-off address is
  // trusted by a shell built against "localhost" as well as "127.0.0.1".
  std::string origin_for(const httplib::Request& req) const;
  std::optional<std::string> session_email(const httplib::Request& req) const;

  ServiceOptions options;
  AccountStore accounts;
  TokenStore handoffs;
  TokenStore sessions;
  AttemptLimiter reset_guesses_by_account{kMaxWrongResetCodesPerAccount, kGuessWindow};
  AttemptLimiter reset_guesses_by_address{kMaxWrongCodesPerAddress, kGuessWindow};
  AttemptLimiter handoff_guesses_by_address{kMaxWrongCodesPerAddress, kGuessWindow};
  RequestLog* log;
  int port = 0;
  std::atomic<bool> down{false};
  std::atomic<int> delay_ms{0};
};

// The value of the session cookie in the request's Cookie headers, or empty.
std::string session_cookie(const httplib::Request& req);

}  // namespace peltovarine::account_service
