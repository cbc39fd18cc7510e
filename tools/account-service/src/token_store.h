// Random tokens bound to an account e-mail with an expiry: one-time hand-off codes and sessions.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "timestamps.h"

namespace peltovarine::account_service {

struct IssuedToken {
  std::string token;
  Clock::time_point expires_at;
};

class TokenStore {
 public:
  IssuedToken issue(const std::string& email, Clock::duration ttl, Clock::time_point now);
  // One-time use: the token is gone afterwards, whether it was still valid or not.
  std::optional<std::string> redeem(const std::string& token, Clock::time_point now);
  std::optional<std::string> find(const std::string& token, Clock::time_point now) const;
  void revoke(const std::string& token);

 private:
  struct Entry {
    std::string email;
    Clock::time_point expires_at;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace peltovarine::account_service
