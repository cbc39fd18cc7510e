// The path plug-in: text operations on POSIX paths and the standard directories.
#include <filesystem>

#include "core_arguments.hpp"

namespace kehys::core {

namespace {

Result<Json> resolve_directory_command(const CommandCall& call, CoreEnvironment& environment) {
  auto name = args::required_text(call, "directory");
  if (!name) return std::unexpected(name.error());
  auto sub = args::optional_text(call, "path");
  if (!sub) return std::unexpected(sub.error());
  auto directory = resolve_directory(*name, environment.environment, environment.config.identifier);
  if (!directory)
    return std::unexpected(args::invalid_argument(call, "directory", directory.error().message));
  if (!*sub || (*sub)->empty()) return Json(*directory);
  std::vector<std::string> parts{*directory, **sub};
  return Json(join_paths(parts));
}

Result<Json> text_command(std::string_view command, const CommandCall& call) {
  if (command == "join" || command == "resolve") {
    auto parts = required_text_list(call, "paths");
    if (!parts) return std::unexpected(parts.error());
    if (command == "join") return Json(join_paths(*parts));
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error)
      return std::unexpected(Error("the working directory is unknown: " + error.message()));
    return Json(resolve_paths(*parts, cwd.string()));
  }
  auto path = args::required_text(call, "path");
  if (!path) return std::unexpected(path.error());
  if (command == "normalize") return Json(normalize_path(*path));
  if (command == "dirname") return Json(path_dirname(*path));
  if (command == "extname") return Json(path_extname(*path));
  if (command == "is_absolute") return Json(path_is_absolute(*path));
  auto suffix = args::optional_text(call, "ext");
  if (!suffix) return std::unexpected(suffix.error());
  return Json(path_basename(*path, suffix->value_or("")));
}

constexpr std::string_view kTextCommands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve"};

}  // namespace

bool handle_path(std::string_view command, CommandCall& call, CoreEnvironment& environment) {
  if (command == "resolve_directory") {
    reply(call, resolve_directory_command(call, environment));
    return true;
  }
  if (std::ranges::find(kTextCommands, command) == std::end(kTextCommands)) return false;
  reply(call, text_command(command, call));
  return true;
}

}  // namespace kehys::core
