#include "kehys/app/app.hpp"

namespace kehys {

Result<Plugin> PluginBuilder::build() && {
  // "core" and "core:*" name the framework's own plug-ins.
  if (name_ == "core" || name_.starts_with("core:"))
    return std::unexpected(Error("plugin name `" + name_ + "` is reserved"));
  if (name_.empty()) return std::unexpected(Error("plugin name is empty"));
  return Plugin{std::move(name_), std::move(handler_)};
}

}  // namespace kehys
