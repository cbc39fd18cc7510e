// The core plug-ins, one table each: every command the plug-in names, the handler this platform
// has for it, and the plug-in's permission set `default`. The dispatcher answers from these
// tables and the program builds the "core:<name>" manifests from them, so the two cannot drift.
#pragma once

#include <span>
#include <string_view>

namespace kehys {

struct CommandCall;
struct CoreEnvironment;

// Replies exactly once.
using CoreHandler = void (*)(CommandCall& call, CoreEnvironment& environment);

struct CoreCommand {
  std::string_view name;
  CoreHandler handler;  // none for a command this platform does not offer: "not found"
  bool in_default_set;
};

struct CorePlugin {
  std::string_view name;                          // keys "plugin:<name>|", manifest "core:<name>"
  std::span<const CoreCommand> commands;          // every command, in byte order
  std::span<const std::string_view> default_set;  // the set `default`'s members, in its order
};

// In the order of the manifest map: app, event, image, menu, path, resources, tray, webview,
// window.
[[nodiscard]] std::span<const CorePlugin> core_plugins();

}  // namespace kehys
