// Where the bridge hands "plugin:" calls: the core plug-ins with the application's one shared
// environment, and the per-window page API script.
#include "core_gtk.hpp"

namespace kehys::gtk {

namespace {

struct CoreState {
  GtkCorePlatform platform;
  CoreEnvironment environment;
  explicit CoreState(GtkApp& app)
      : platform(app), environment{app.context.config, app.context.package_info, platform} {}
};

}  // namespace

CoreEnvironment& core_environment(GtkApp& app) {
  // One application per process (Builder::run never returns), so one shared state.
  static CoreState state(app);
  return state.environment;
}

bool handle_core_call(GtkApp& app, CommandCall& call) {
  return handle_core_command(call, core_environment(app));
}

std::string page_script_for(const GtkApp& app, const std::string& label) {
  static constexpr std::string_view placeholder = "__KEHYS_WINDOW_LABEL__";
  auto quoted = Json(label).dump(-1, ' ', true, Json::error_handler_t::replace);
  auto escaped = quoted.substr(1, quoted.size() - 2);  // the text between the quotes
  std::string script = app.page_script;
  for (auto at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + escaped.size()))
    script.replace(at, placeholder.size(), escaped);
  return script;
}

}  // namespace kehys::gtk
