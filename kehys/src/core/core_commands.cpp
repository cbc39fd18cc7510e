// The core dispatcher and catalogue, the application plug-in, and the menu and tray plug-ins,
// which this platform does not offer.
#include "kehys/core/core_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core_arguments.hpp"

namespace kehys {

namespace {

// Rows are in byte order.
const CoreCommand* find_row(const CorePlugin& plugin, std::string_view command) {
  // A binary search, so a row out of byte order may never be found.
  auto row = std::ranges::lower_bound(plugin.commands, command, {}, &CoreCommand::name);
  // lower_bound gives the first row not below the name, which may be a different command; hence
  // the comparison.
  return row != plugin.commands.end() && row->name == command ? &*row : nullptr;
}

}  // namespace

// The array is built on the first call and lives until the program ends, so the returned span
// stays valid. Its order does not matter, because plug-ins are searched one by one.
std::span<const CorePlugin> core_plugins() {
  static const std::array plugins{
      core::app_plugin(),  core::event_plugin(),   core::image_plugin(),
      core::menu_plugin(), core::path_plugin(),    core::resources_plugin(),
      core::tray_plugin(), core::webview_plugin(), core::window_plugin(),
  };
  return plugins;
}

VariableLookup process_environment() {
  // The name is copied into a string because getenv needs a terminating zero, which a string_view
  // does not promise.
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // An unset variable gives nothing, while one set to an empty text gives an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// Returns true once a handler has run, whatever it replied. On false the call has not been
// touched, and the caller still has to answer it.
bool handle_core_command(CommandCall& call, CoreEnvironment& environment) {
  std::string_view key = call.name;
  if (!key.starts_with("plugin:")) return false;
  // Drops the seven characters of "plugin:". From "plugin:app|version" this leaves "app|version",
  // with the bar at 3, so the plug-in is "app" and the command "version".
  key.remove_prefix(7);
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  const auto plugins = core_plugins();
  auto plugin = std::ranges::find(plugins, key.substr(0, bar), &CorePlugin::name);
  if (plugin == plugins.end()) return false;
  const CoreCommand* row = find_row(*plugin, key.substr(bar + 1));
  // A row without a handler is listed in the catalogue but cannot be run, and it ends like an
  // unknown command.
  if (row == nullptr || row->handler == nullptr) return false;
  row->handler(call, environment);
  return true;
}

namespace core {

namespace {

// Like the other handlers here, it answers before returning and leaves the responder in the call.
void app_name(CommandCall& call, CoreEnvironment& environment) {
  call.responder.resolve(environment.package.name);
}

void app_version(CommandCall& call, CoreEnvironment& environment) {
  call.responder.resolve(environment.package.version.to_string());
}

void app_identifier(CommandCall& call, CoreEnvironment& environment) {
  call.responder.resolve(environment.config.identifier);
}

void framework_version(CommandCall& call, CoreEnvironment&) {
  call.responder.resolve(std::string(kFrameworkVersion));
}

void bundle_type(CommandCall& call, CoreEnvironment&) {
  // The running binary does not know which package format (if any) delivered it.
  call.responder.resolve(nullptr);
}

void supports_multiple_windows(CommandCall& call, CoreEnvironment&) {
  call.responder.resolve(true);
}

// Shared by register_listener and remove_listener. Both have a handler, so the page gets a reason
// instead of an unknown command.
void no_app_events(CommandCall& call, CoreEnvironment&) {
  call.responder.reject_text(
      unsupported(call, "this platform sends no application-level events to pages"));
}

// The one handler behind every menu row. The text takes the command from the call, so for
// "plugin:menu|new" it reads: command `plugin:menu|new` is not supported on this platform: menus
// are not available.
void no_menus(CommandCall& call, CoreEnvironment&) {
  call.responder.reject_text(unsupported(call, "menus are not available"));
}

// Does the same for the tray rows.
void no_tray(CommandCall& call, CoreEnvironment&) {
  call.responder.reject_text(unsupported(call, "tray icons are not available"));
}

// {command, handler, in the set `default`}
constexpr auto kAppCommands = std::to_array<CoreCommand>({
    {"app_hide", nullptr, false},
    {"app_show", nullptr, false},
    {"bundle_type", bundle_type, true},
    {"default_window_icon", nullptr, false},
    {"fetch_data_store_identifiers", nullptr, false},
    {"identifier", app_identifier, true},
    {"kehys_version", framework_version, true},
    {"name", app_name, true},
    {"register_listener", no_app_events, true},
    {"remove_data_store", nullptr, false},
    {"remove_listener", no_app_events, true},
    {"set_app_theme", nullptr, false},
    {"set_dock_visibility", nullptr, false},
    {"supports_multiple_windows", supports_multiple_windows, true},
    {"version", app_version, true},
});
// Names the rows marked true in kAppCommands, so a change to one table must be repeated in the
// other. This list is not in byte order, so find_row's kind of search would not work on it.
constexpr auto kAppDefault = std::to_array<std::string_view>({
    "version",
    "name",
    "kehys_version",
    "identifier",
    "bundle_type",
    "register_listener",
    "remove_listener",
    "supports_multiple_windows",
});

// Rows must stay in byte order for find_row. An underscore sorts before small letters, which puts
// "set_as_window_menu" ahead of "set_as_windows_menu_for_nsapp".
constexpr auto kMenuCommands = std::to_array<CoreCommand>({
    {"append", no_menus, true},
    {"create_default", no_menus, true},
    {"get", no_menus, true},
    {"insert", no_menus, true},
    {"is_checked", no_menus, true},
    {"is_enabled", no_menus, true},
    {"items", no_menus, true},
    {"new", no_menus, true},
    {"popup", no_menus, true},
    {"prepend", no_menus, true},
    {"remove", no_menus, true},
    {"remove_at", no_menus, true},
    {"set_accelerator", no_menus, true},
    {"set_as_app_menu", no_menus, true},
    {"set_as_help_menu_for_nsapp", no_menus, true},
    {"set_as_window_menu", no_menus, true},
    {"set_as_windows_menu_for_nsapp", no_menus, true},
    {"set_checked", no_menus, true},
    {"set_enabled", no_menus, true},
    {"set_icon", no_menus, true},
    {"set_text", no_menus, true},
    {"text", no_menus, true},
});
// Holds every command of kMenuCommands, since all its rows are marked true.
constexpr auto kMenuDefault = std::to_array<std::string_view>({
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
});

// Also searched by find_row, so a new command goes in at its sorted place and not at the end.
constexpr auto kTrayCommands = std::to_array<CoreCommand>({
    {"get_by_id", no_tray, true},
    {"new", no_tray, true},
    {"remove_by_id", no_tray, true},
    {"set_icon", no_tray, true},
    {"set_icon_as_template", no_tray, true},
    {"set_icon_with_as_template", no_tray, true},
    {"set_menu", no_tray, true},
    {"set_show_menu_on_left_click", no_tray, true},
    {"set_temp_dir_path", no_tray, true},
    {"set_title", no_tray, true},
    {"set_tooltip", no_tray, true},
    {"set_visible", no_tray, true},
});
// Repeats all the names of kTrayCommands in another order; keep the two in step.
constexpr auto kTrayDefault = std::to_array<std::string_view>({
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
});

}  // namespace

// The name given here is the text matched between "plugin:" and the bar, and the tables it hands
// out are constants that outlive every call.
CorePlugin app_plugin() {
  return {"app", kAppCommands, kAppDefault};
}

CorePlugin menu_plugin() {
  return {"menu", kMenuCommands, kMenuDefault};
}

CorePlugin tray_plugin() {
  return {"tray", kTrayCommands, kTrayDefault};
}

}  // namespace core

}  // namespace kehys
