// Paths for the path commands: POSIX path text operations with the rules web developers know
// from Node's path module, and the standard directories from the XDG variables.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kehys/error/error.hpp"

namespace kehys {

[[nodiscard]] std::string normalize_path(std::string_view path);
[[nodiscard]] std::string join_paths(std::span<const std::string> parts);
// Right to left until a part is absolute, then from base (the working directory).
[[nodiscard]] std::string resolve_paths(std::span<const std::string> parts, std::string_view base);
[[nodiscard]] std::string path_dirname(std::string_view path);
[[nodiscard]] std::string path_basename(std::string_view path, std::string_view suffix = {});
[[nodiscard]] std::string path_extname(std::string_view path);
[[nodiscard]] bool path_is_absolute(std::string_view path);

using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The directory's absolute path; the application's own directories are named by identifier.
// Errors are plain texts naming the directory or the variable that is missing.
[[nodiscard]] Result<std::string> resolve_directory(std::string_view name,
                                                    const VariableLookup& variables,
                                                    std::string_view identifier);

}  // namespace kehys
