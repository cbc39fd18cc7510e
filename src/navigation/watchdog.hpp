// The connectivity watchdog: while a window shows a service page it probes the service, and after
// two failed probes in a row sends the main window to the local offline page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "kehys/app/window.hpp"
#include "src/navigation/navigation_policy.hpp"
#include "src/service/connectivity.hpp"

namespace peltovarine::navigation {

struct WatchdogSettings {
  std::chrono::milliseconds pause{std::chrono::seconds(5)};
  std::chrono::milliseconds probe_limit = kProbeLimit;
  // Answers online; empty means the connectivity probe of the service with probe_limit.
  std::function<bool()> probe;
};

class Watchdog {
 public:
  Watchdog(kehys::Window main, ServicePageFlag service_page, WatchdogSettings settings = {});

  // One pause on the blocking pool, then a probe while the flag is set.
  void cycle();
  [[noreturn]] void run();
  [[nodiscard]] std::uint8_t failed_probes() const { return failed_probes_; }

 private:
  void pause() const;
  void go_offline();

  kehys::Window main_;
  ServicePageFlag service_page_;
  WatchdogSettings settings_;
  std::uint8_t failed_probes_ = 0;
};

// Runs the watchdog for the rest of the process on the framework's runtime.
void spawn_watchdog(kehys::Window main, ServicePageFlag service_page,
                    WatchdogSettings settings = {});

}  // namespace peltovarine::navigation
