// The path plug-in: text operations on POSIX paths and the standard directories.
#include <array>
#include <filesystem>

#include "core_arguments.hpp"

namespace kehys::core {

namespace {

// Looks up the named standard directory and, if `path` is given, joins it on. An unknown name is
// reported as a fault of the `directory` argument.
Result<Json> directory_path(const CommandCall& call, CoreEnvironment& environment) {
  auto name = args::required_text(call, "directory");
  if (!name) return std::unexpected(name.error());
  auto sub = args::optional_text(call, "path");
  if (!sub) return std::unexpected(sub.error());
  auto directory = resolve_directory(*name, environment.environment, environment.config.identifier);
  if (!directory)
    return std::unexpected(args::invalid_argument(call, "directory", directory.error().message));
  // An absent and an empty `path` mean the same: the directory is answered as it was resolved,
  // without passing through join_paths.
  if (!*sub || (*sub)->empty()) return Json(*directory);
  std::vector<std::string> parts{*directory, **sub};
  return Json(join_paths(parts));
}

void resolve_directory_command(CommandCall& call, CoreEnvironment& environment) {
  reply(call, directory_path(call, environment));
}

void join_command(CommandCall& call, CoreEnvironment&) {
  auto parts = required_text_list(call, "paths");
  // The first branch is spelled out as Result<Json> so that the error branch can convert to it;
  // the two have no common type otherwise.
  reply(call, parts ? Result<Json>(join_paths(*parts)) : std::unexpected(parts.error()));
}

Result<Json> resolved_path(const CommandCall& call) {
  auto parts = required_text_list(call, "paths");
  if (!parts) return std::unexpected(parts.error());
  std::error_code error;
  // The error_code form reports failure without throwing, for example when the working directory
  // has been deleted. It is read on each call, so a change is noticed, and it is needed even if
  // the given paths are absolute.
  auto cwd = std::filesystem::current_path(error);
  if (error) return std::unexpected(Error("the working directory is unknown: " + error.message()));
  return Json(resolve_paths(*parts, cwd.string()));
}

void resolve_command(CommandCall& call, CoreEnvironment&) {
  reply(call, resolved_path(call));
}

// A command on the one path in "path", answered by what Answer gives for it.
template <auto Answer>
void text_command(CommandCall& call, CoreEnvironment&) {
  // Each Answer makes its own plain function that fits the command table. Its result goes through
  // Json, so path_is_absolute answers a boolean where the others give text.
  auto path = args::required_text(call, "path");
  reply(call, path ? Result<Json>(Answer(*path)) : std::unexpected(path.error()));
}

Result<Json> base_name(const CommandCall& call) {
  auto path = args::required_text(call, "path");
  if (!path) return std::unexpected(path.error());
  auto suffix = args::optional_text(call, "ext");
  if (!suffix) return std::unexpected(suffix.error());
  // Without `ext` the suffix is empty.
  return Json(path_basename(*path, suffix->value_or("")));
}

void basename_command(CommandCall& call, CoreEnvironment&) {
  reply(call, base_name(call));
}

// {command, handler, in the set `default`}
constexpr auto kPathCommands = std::to_array<CoreCommand>({
    {"basename", basename_command, true},
    {"dirname", text_command<path_dirname>, true},
    {"extname", text_command<path_extname>, true},
    {"is_absolute", text_command<path_is_absolute>, true},
    {"join", join_command, true},
    {"normalize", text_command<normalize_path>, true},
    {"resolve", resolve_command, true},
    {"resolve_directory", resolve_directory_command, true},
});
// Names the same eight commands that the table above marks true; a change to one list needs the
// same change in the other.
constexpr auto kPathDefault = std::to_array<std::string_view>({
    "resolve_directory",
    "resolve",
    "normalize",
    "join",
    "dirname",
    "extname",
    "basename",
    "is_absolute",
});

}  // namespace

CorePlugin path_plugin() {
  return {"path", kPathCommands, kPathDefault};
}

}  // namespace kehys::core
