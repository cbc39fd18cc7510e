/*
 * Formats clock times as UTC text through gmtime_r and strftime, with whole seconds or with
 * milliseconds.
 */
#include "timestamps.h"

#include <ctime>

namespace peltovarine::account_service {

namespace {

std::string seconds_part(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm parts{};
  gmtime_r(&secs, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

}  // namespace

std::string iso8601_utc(Clock::time_point t) {
  return seconds_part(std::chrono::floor<std::chrono::seconds>(t)) + "Z";
}

std::string iso8601_utc_millis(Clock::time_point t) {
  // floor rounds down even before 1970, so the remainder stays within 0 to 999: one millisecond
  // before the epoch gives -1 s and 999 ms.
  const auto whole = std::chrono::floor<std::chrono::seconds>(t);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(t - whole).count();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return seconds_part(whole) + fraction + "Z";
}

}  // namespace peltovarine::account_service
