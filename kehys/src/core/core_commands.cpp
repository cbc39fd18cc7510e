// The core command dispatcher, the application plug-in, and the menu and tray plug-ins, which
// this platform does not offer.
#include "kehys/detail/core_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core_arguments.hpp"

namespace kehys {

namespace {

using core::FamilyHandler;

struct Family {
  std::string_view plugin;
  FamilyHandler handler;
};

constexpr std::array<Family, 9> kFamilies = {{
    {"app", core::handle_app},
    {"event", core::handle_event},
    {"image", core::handle_image},
    {"menu", core::handle_menu},
    {"path", core::handle_path},
    {"resources", core::handle_resources},
    {"tray", core::handle_tray},
    {"webview", core::handle_webview},
    {"window", core::handle_window},
}};

}  // namespace

VariableLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

bool handle_core_command(CommandCall& call, CoreEnvironment& environment) {
  std::string_view key = call.name;
  if (!key.starts_with("plugin:")) return false;
  key.remove_prefix(7);
  auto bar = key.find('|');
  if (bar == std::string_view::npos) return false;
  auto plugin = key.substr(0, bar);
  auto command = key.substr(bar + 1);
  auto family = std::ranges::find(kFamilies, plugin, &Family::plugin);
  if (family == kFamilies.end()) return false;
  return family->handler(command, call, environment);
}

namespace core {

bool handle_app(std::string_view command, CommandCall& call, CoreEnvironment& environment) {
  if (command == "name") {
    call.responder.resolve(environment.package.name);
  } else if (command == "version") {
    call.responder.resolve(environment.package.version.to_string());
  } else if (command == "identifier") {
    call.responder.resolve(environment.config.identifier);
  } else if (command == "kehys_version") {
    call.responder.resolve(std::string(kFrameworkVersion));
  } else if (command == "bundle_type") {
    // The running binary does not know which package format (if any) delivered it.
    call.responder.resolve(nullptr);
  } else if (command == "supports_multiple_windows") {
    call.responder.resolve(true);
  } else if (command == "register_listener" || command == "remove_listener") {
    call.responder.reject_text(
        unsupported(call, "this platform sends no application-level events to pages"));
  } else {
    return false;
  }
  return true;
}

namespace {

bool refuse_listed(std::string_view command, CommandCall& call,
                   std::span<const std::string_view> commands, std::string_view what) {
  if (std::ranges::find(commands, command) == commands.end()) return false;
  call.responder.reject_text(unsupported(call, what));
  return true;
}

constexpr std::array<std::string_view, 22> kMenuCommands = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

constexpr std::array<std::string_view, 12> kTrayCommands = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

}  // namespace

bool handle_menu(std::string_view command, CommandCall& call, CoreEnvironment&) {
  return refuse_listed(command, call, kMenuCommands, "menus are not available");
}

bool handle_tray(std::string_view command, CommandCall& call, CoreEnvironment&) {
  return refuse_listed(command, call, kTrayCommands, "tray icons are not available");
}

}  // namespace core

}  // namespace kehys
