// Where the bridge hands "plugin:" calls: the core plug-ins with the application's one shared
// environment, and the per-window page API script.
#include "core_gtk.hpp"
#include "gtk_app.hpp"
#include "kehys/app/page_api.hpp"

namespace kehys::gtk {

CoreState::CoreState(GtkApp& app)
    : platform(app), environment{app.context.config, app.context.package_info, platform} {}

CoreEnvironment& core_environment(GtkApp& app) {
  return app.core->environment;
}

bool handle_core_call(GtkApp& app, CommandCall& call) {
  return handle_core_command(call, core_environment(app));
}

std::string page_script_for(const GtkApp& app, const std::string& label) {
  return with_window_label(app.page_script, label);
}

}  // namespace kehys::gtk
