// ISO-8601 UTC texts for expiry times and log lines.
#pragma once

#include <chrono>
#include <string>

namespace peltovarine::account_service {

using Clock = std::chrono::system_clock;

// "2025-01-31T12:00:00Z"
std::string iso8601_utc(Clock::time_point t);
// "2025-01-31T12:00:00.123Z"
std::string iso8601_utc_millis(Clock::time_point t);

}  // namespace peltovarine::account_service
