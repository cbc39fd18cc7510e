// Start-up on the GTK backend: the executable's half, so that the shell's library and its tests
// need neither GTK nor WebKit.
#include "src/run.hpp"

#include <atomic>
#include <memory>

#include "context/application_context.hpp"
#include "kehys/app/app.hpp"
#include "src/assets/asset_table.hpp"
#include "src/lib/command_handler.hpp"
#include "src/lib/context_thread.hpp"
#include "src/lib/setup_hook.hpp"

namespace peltovarine {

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
  if (!context) exit_with_failure(context.error());

  auto ran = std::move(builder).run(std::move(*context));
  if (!ran)
    exit_with_failure({"error while running PeltoVarine desktop: " + ran.error().display()});
}

}  // namespace peltovarine
