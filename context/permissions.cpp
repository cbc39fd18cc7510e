#include "context/permissions.hpp"

#include <array>
#include <string>

#include "context/commands.hpp"
#include "context/configuration.hpp"
#include "context/fatal.hpp"
#include "context/origins.hpp"
#include "kehys/access/manifest.hpp"
#include "kehys/access/resolution.hpp"
#include "kehys/core/core_catalogue.hpp"

namespace peltovarine {
namespace {

using namespace std::string_view_literals;

// The core selection: the core plug-ins whose set `default` the program grants, in this order.
constexpr auto kCoreSelection = std::to_array({
    "path"sv,
    "event"sv,
    "window"sv,
    "webview"sv,
    "app"sv,
    "image"sv,
    "resources"sv,
    "menu"sv,
    "tray"sv,
});

// "allow-" or "deny-" and the command name with every "_" as "-".
std::string permission_name(std::string_view kind, std::string_view command) {
  std::string name = std::string(kind) + "-" + std::string(command);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

kehys::Permission allow(std::string_view command) {
  return {.identifier = permission_name("allow", command),
          .allowed_commands = {std::string(command)}};
}

kehys::Permission deny(std::string_view command) {
  return {.identifier = permission_name("deny", command),
          .denied_commands = {std::string(command)}};
}

void insert(kehys::OrderedMap<kehys::Permission>& permissions, kehys::Permission permission) {
  std::string key = permission.identifier;
  permissions.emplace(std::move(key), std::move(permission));
}

kehys::PermissionSet default_set(std::vector<std::string> members) {
  return {.identifier = "default", .description = "", .members = std::move(members)};
}

kehys::Manifest application_manifest() {
  kehys::Manifest manifest;
  std::vector<std::string> members;
  for (const ShellCommandEntry& command : kShellCommands) {
    insert(manifest.permissions, allow(command.name));
    members.push_back(permission_name("allow", command.name));
  }
  manifest.default_set = default_set(std::move(members));
  return manifest;
}

kehys::Manifest core_selection_manifest() {
  kehys::Manifest manifest;
  std::vector<std::string> members;
  members.reserve(kCoreSelection.size());
  for (std::string_view plugin : kCoreSelection) {
    members.push_back("core:" + std::string(plugin) + ":default");
  }
  manifest.default_set = default_set(std::move(members));
  return manifest;
}

// From kehys's table of the plug-in: an allow and a deny for every command, offered here or not.
kehys::Manifest core_plugin_manifest(const kehys::CorePlugin& plugin) {
  kehys::Manifest manifest;
  for (const kehys::CoreCommand& command : plugin.commands) {
    insert(manifest.permissions, allow(command.name));
    insert(manifest.permissions, deny(command.name));
  }
  std::vector<std::string> members;
  for (std::string_view command : plugin.default_set) {
    members.push_back(permission_name("allow", command));
  }
  manifest.default_set = default_set(std::move(members));
  return manifest;
}

// The eleven manifests: the application's, the core selection and the nine core plug-ins'.
kehys::ManifestMap build_manifest_map() {
  kehys::ManifestMap map;
  map.emplace(std::string(kehys::kAppManifestKey), application_manifest());
  map.emplace("core", core_selection_manifest());
  for (const kehys::CorePlugin& plugin : kehys::core_plugins()) {
    map.emplace("core:" + std::string(plugin.name), core_plugin_manifest(plugin));
  }
  return map;
}

// The application's set `default` and the core selection's, for the windows "main" and
// "projection", on local pages and pages of the development and service origins.
// Each origin as the shell reads it for its own addresses, so that the two never differ.
kehys::Grant application_grant() {
  return {
      .permissions = {"default", "core:default"},
      .windows = {kMainWindowLabel, kProjectionWindowLabel},
      .webviews = {},
      .local = true,
      .remote_urls = {development_base_url() + "/*", service_base_url() + "/*"},
  };
}

}  // namespace

std::shared_ptr<const kehys::Authority> build_authority() {
  kehys::ManifestMap manifests = build_manifest_map();
  const kehys::Grant grant = application_grant();
  auto table = kehys::resolve(manifests, std::span(&grant, 1));
  if (!table) fatal_context_error("the permission manifest", table.error().display());
  return std::make_shared<const kehys::Authority>(std::move(manifests), std::move(*table));
}

std::shared_ptr<const kehys::PermissionAuthority> build_permission_authority() {
  return build_authority();
}

}  // namespace peltovarine
