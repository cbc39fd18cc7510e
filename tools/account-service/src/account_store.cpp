/*
 * Keeps accounts in a map under lower-cased e-mail keys, guarded by one mutex. Password hashing
 * and verification run outside the lock, so slow work for one account does not hold up the others.
 * Methods therefore copy what they need, or lock a second time to store the result.
 */
#include "account_store.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "random_codes.h"

namespace peltovarine::account_service {

namespace {

constexpr int kResetCodeDigits = 6;

bool same_code(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the codes differ. It reads a.size() bytes from
  // both, so the sizes must be compared first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string account_key(std::string email) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::ranges::transform(email, email.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return email;
}

bool AccountStore::add(const std::string& email, const std::string& name,
                       const std::string& password) {
  // Hashing is slow on purpose; do it outside the lock.
  Account account{name, hash_password(password, iterations_), std::nullopt};
  std::lock_guard lock(mutex_);
  return accounts_.try_emplace(account_key(email), std::move(account)).second;
}

bool AccountStore::authenticate(const std::string& email, const std::string& password) const {
  std::optional<PasswordHash> stored;
  {
    std::lock_guard lock(mutex_);
    if (auto it = accounts_.find(account_key(email)); it != accounts_.end()) {
      stored = it->second.hash;
    }
  }
  if (!stored) {
    // Same work for unknown addresses, so timing does not tell which ones exist.
    static const PasswordHash decoy = hash_password("decoy", iterations_);
    verify_password(password, decoy);
    return false;
  }
  return verify_password(password, *stored);
}

std::optional<std::string> AccountStore::name_of(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(account_key(email));
  if (it == accounts_.end()) return std::nullopt;
  return it->second.name;
}

std::optional<ResetCode> AccountStore::issue_reset_code(const std::string& email,
                                                        Clock::duration ttl,
                                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(account_key(email));
  if (it == accounts_.end()) return std::nullopt;
  ResetCode code{random_digits(kResetCodeDigits), now + ttl};
  it->second.reset = code;
  return code;
}

bool AccountStore::reset_password(const std::string& email, const std::string& code,
                                  const std::string& new_password, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(account_key(email));
    if (it == accounts_.end() || !it->second.reset) return false;
    const auto& pending = *it->second.reset;
    // A code whose expiry equals now is already expired.
    if (pending.expires_at <= now) {
      it->second.reset.reset();
      return false;
    }
    if (!same_code(pending.code, code)) return false;
    // Used up under the same lock that matched it, so of two requests with the same code only one
    // gets through.
    it->second.reset.reset();
  }
  auto hash = hash_password(new_password, iterations_);
  std::lock_guard lock(mutex_);
  // Searched again because the lock was released while hashing.
  if (auto it = accounts_.find(account_key(email)); it != accounts_.end()) {
    it->second.hash = std::move(hash);
  }
  return true;
}

}  // namespace peltovarine::account_service
