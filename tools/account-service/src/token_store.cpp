/*
 * Keeps tokens with their account e-mail and expiry in one map, and touches it only under the
 * mutex. The caller passes in the time, and a token counts as expired from the exact instant
 * expires_at.
 */
#include "token_store.h"

#include <iterator>

#include "random_codes.h"

namespace peltovarine::account_service {

IssuedToken TokenStore::issue(const std::string& email, Clock::duration ttl,
                              Clock::time_point now) {
  IssuedToken issued{random_token(), now + ttl};
  std::lock_guard lock(mutex_);
  // Only issuing sweeps out expired entries; find() merely ignores them.
  std::erase_if(entries_, [now](const auto& e) { return e.second.expires_at <= now; });
  entries_[issued.token] = Entry{email, issued.expires_at};
  return issued;
}

std::optional<std::string> TokenStore::redeem(const std::string& token, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Lookup and removal are one step under the lock, so of two parallel calls with the same token
  // at most one succeeds.
  auto node = entries_.extract(token);
  if (node.empty() || node.mapped().expires_at <= now) return std::nullopt;
  return std::move(node.mapped().email);
}

std::optional<std::string> TokenStore::find(const std::string& token, Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end() || it->second.expires_at <= now) return std::nullopt;
  return it->second.email;
}

void TokenStore::revoke(const std::string& token) {
  std::lock_guard lock(mutex_);
  entries_.erase(token);
}

}  // namespace peltovarine::account_service
