/*
 * Assembles the application and runs it. The navigation plugin, setup hook and command handler go
 * into the builder first; then the context is built on its own thread and both are handed to the
 * framework. One shared flag, initially false, links the plugin with the watchdog that the hook
 * starts. A failed plugin, context or run ends the process with code 101.
 */
#include "src/lib/startup.hpp"

#include <atomic>
#include <memory>

#include "context/application_context.hpp"
#include "kehys/http.hpp"
#include "kehys/runtime.hpp"
#include "src/assets/asset_table.hpp"
#include "src/lib/command_handler.hpp"
#include "src/lib/context_thread.hpp"
#include "src/navigation/watchdog.hpp"

namespace peltovarine {

kehys::SetupHook make_setup_hook(navigation::ServicePageFlag service_page) {
  // The lambda is mutable because it gives up its captured flag, either to the watchdog or by the
  // reset.
  return [service_page = std::move(service_page)](kehys::AppHandle& app) mutable {
    auto main = app.get_window("main");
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

void run() {
  auto service_page = std::make_shared<std::atomic<bool>>(false);

  kehys::Builder builder;
  auto plugin = navigation::build_navigation_plugin(service_page);
  if (!plugin) {
    exit_with_failure({"error while running PeltoVarine desktop: " + plugin.error().display()});
  }
  builder.plugin(std::move(*plugin));
  builder.setup(make_setup_hook(service_page));
  builder.invoke_handler(command_handler);

  auto context = build_context_on_thread([] {
    return build_application_context(std::make_unique<EmbeddedAssetTable>(embedded_asset_table()));
  });
  // exit_with_failure does not return, so the context is known to hold a value when it is
  // dereferenced below.
  if (!context) exit_with_failure(context.error());

  auto ran = std::move(builder).run(std::move(*context));
  if (!ran)
    exit_with_failure({"error while running PeltoVarine desktop: " + ran.error().display()});
}

}  // namespace peltovarine
