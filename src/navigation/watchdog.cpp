/*
 * Watches the connection in an endless loop of cycles, each of which pauses and then looks at the
 * service-page flag. While the flag is set, the cycle probes the service and counts failures in a
 * row. Reaching the threshold sends the main window to the offline page and clears both count and
 * flag, so probing rests until the navigation handler sets the flag again.
 */
#include "src/navigation/watchdog.hpp"

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "context/origins.hpp"
#include "kehys/runtime/runtime.hpp"
#include "src/navigation/addresses.hpp"
#include "src/service/connectivity.hpp"

namespace peltovarine::navigation {
namespace {

constexpr std::uint8_t kFailureThreshold = 2;

}  // namespace

Watchdog::Watchdog(kehys::Window main, ServicePageFlag service_page, WatchdogSettings settings)
    : main_(std::move(main)),
      service_page_(std::move(service_page)),
      settings_(std::move(settings)) {}

void Watchdog::pause() const {
  // The sleep occupies a blocking-pool thread; a task that never runs (a pool shutting down)
  // breaks the promise, which ends the wait just the same.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  kehys::async_runtime().spawn_blocking([done, pause = settings_.pause] {
    std::this_thread::sleep_for(pause);
    done->set_value();
  });
  finished.wait();
}

void Watchdog::cycle() {
  pause();
  if (!service_page_->load(std::memory_order_relaxed)) return;
  bool online = settings_.probe
                    ? settings_.probe()
                    : service::probe_connectivity(service_base_url(), settings_.probe_limit);
  if (online) {
    failed_probes_ = 0;
    return;
  }
  // The count stops at 255 instead of wrapping to 0. It can pass the threshold of 2 because
  // go_offline leaves it alone when the offline address cannot be built, and the next failed probe
  // then tries again.
  if (failed_probes_ < UINT8_MAX) ++failed_probes_;
  if (failed_probes_ >= kFailureThreshold) go_offline();
}

void Watchdog::go_offline() {
  std::optional<std::string> return_to;
  if (auto shown = main_.url()) {
    auto address = kehys::Url::parse(*shown);
    // Only a dashboard address is kept for the return; for another page, or an unreadable address,
    // the offline page gets none.
    if (address && is_dashboard_url(*address)) return_to = std::move(*shown);
  }
  auto offline = local_offline_url(return_to);
  // Leaving before the two resets keeps the flag set, so the next cycle still probes.
  if (!offline) return;
  failed_probes_ = 0;
  service_page_->store(false, std::memory_order_relaxed);
  (void)main_.navigate(offline->href());
}

void Watchdog::run() {
  for (;;) cycle();
}

void spawn_watchdog(kehys::Window main, ServicePageFlag service_page, WatchdogSettings settings) {
  kehys::async_runtime().spawn(
      [watchdog = std::make_shared<Watchdog>(std::move(main), std::move(service_page),
                                             std::move(settings))] { watchdog->run(); });
}

}  // namespace peltovarine::navigation
