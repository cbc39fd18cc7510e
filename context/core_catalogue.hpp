// The framework's nine core plug-ins as the program knows them: each plug-in's commands and
// which of them its default permission set allows.
#pragma once

#include <span>
#include <string_view>

namespace peltovarine {

struct CorePlugin {
  std::string_view name;                          // manifest "core:<name>", keys "plugin:<name>|"
  std::span<const std::string_view> commands;     // every command, in byte order
  std::span<const std::string_view> default_set;  // commands of the set `default`, in its order
};

// In the order of the manifest map.
[[nodiscard]] std::span<const CorePlugin> core_plugins();

// The core selection: the plug-ins whose set `default` is granted, in the selection's order.
[[nodiscard]] std::span<const std::string_view> core_selection();

}  // namespace peltovarine
