#include "src/lib/setup_hook.hpp"

#include <atomic>
#include <memory>

#include "context/configuration.hpp"
#include "kehys/http/http.hpp"
#include "kehys/runtime/runtime.hpp"
#include "src/navigation/watchdog.hpp"

namespace peltovarine {

kehys::SetupHook make_setup_hook(navigation::ServicePageFlag service_page) {
  return [service_page = std::move(service_page)](kehys::AppHandle& app) mutable {
    auto main = app.get_window(kMainWindowLabel);
    if (!main) {
      service_page.reset();
      return;
    }
    (void)main->set_title("PeltoVarine");  // the configured title stands if this fails
    // The page's first command goes to the network; open the HTTP library while the page loads.
    kehys::async_runtime().spawn_blocking([] { kehys::http::preload(); });
    navigation::spawn_watchdog(*main, std::move(service_page));
  };
}

}  // namespace peltovarine
