/*
 * Keeps one attempt window per key under a mutex, dropping closed windows on each take().
 */
#include "attempt_limiter.h"

#include <chrono>

namespace peltovarine::account_service {

long long seconds_to_wait(Clock::duration left) {
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

std::optional<Clock::duration> AttemptLimiter::take(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Closed windows go, so that keys that were only tried once do not pile up.
  std::erase_if(windows_, [now](const auto& entry) { return entry.second.ends <= now; });
  const auto it = windows_.try_emplace(key, Window{0, now + window_}).first;
  // With a limit of 3, attempts 0, 1 and 2 pass and the fourth call is refused, without being
  // counted or extending the lock.
  if (it->second.attempts >= max_attempts_) return it->second.ends - now;
  ++it->second.attempts;
  return std::nullopt;
}

void AttemptLimiter::give_back(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(key);
  // A count back at zero removes the window, so the next attempt opens a fresh one.
  if (it != windows_.end() && --it->second.attempts <= 0) windows_.erase(it);
}

void AttemptLimiter::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  windows_.erase(key);
}

}  // namespace peltovarine::account_service
