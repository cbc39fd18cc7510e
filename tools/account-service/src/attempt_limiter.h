// Counts the attempts of a key (an account, a client address) in a window that opens at its
// first attempt; a key that has used up its attempts is locked until its window closes.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "timestamps.h"

namespace peltovarine::account_service {

// A lock's time left as Retry-After gives it: whole seconds, rounded up.
long long seconds_to_wait(Clock::duration left);

class AttemptLimiter {
 public:
  AttemptLimiter(int max_attempts, Clock::duration window)
      : max_attempts_(max_attempts), window_(window) {}

  // Counts an attempt before it is judged, so that requests racing each other cannot pass the
  // limit together; nothing when it may go ahead, or how long the key stays locked.
  std::optional<Clock::duration> take(const std::string& key, Clock::time_point now);
  // An attempt that turned out right does not count.
  void give_back(const std::string& key);
  void forget(const std::string& key);

 private:
  struct Window {
    int attempts = 0;
    Clock::time_point ends;
  };

  const int max_attempts_;
  const Clock::duration window_;
  std::mutex mutex_;
  std::map<std::string, Window> windows_;
};

}  // namespace peltovarine::account_service
