// The service's accounts: e-mail, name, password hash, and the pending password-reset code.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "password_hash.h"
#include "timestamps.h"

namespace peltovarine::account_service {

// The key under which an e-mail's account is kept: addresses compare case-insensitively.
std::string account_key(std::string email);

struct ResetCode {
  std::string code;
  Clock::time_point expires_at;
};

class AccountStore {
 public:
  explicit AccountStore(unsigned pbkdf2_iterations) : iterations_(pbkdf2_iterations) {}

  // E-mail addresses compare case-insensitively. False when the address is taken.
  bool add(const std::string& email, const std::string& name, const std::string& password);
  bool authenticate(const std::string& email, const std::string& password) const;
  std::optional<std::string> name_of(const std::string& email) const;

  // Replaces any earlier code of the account; none for an unknown address.
  std::optional<ResetCode> issue_reset_code(const std::string& email, Clock::duration ttl,
                                            Clock::time_point now);
  // One-time: a matching, unexpired code sets the password and is used up. Wrong guesses
  // are for the caller to limit, across the codes of an account.
  bool reset_password(const std::string& email, const std::string& code,
                      const std::string& new_password, Clock::time_point now);

 private:
  struct Account {
    std::string name;
    PasswordHash hash;
    std::optional<ResetCode> reset;
  };

  const unsigned iterations_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
};

}  // namespace peltovarine::account_service
