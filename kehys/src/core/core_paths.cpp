// POSIX path text operations and the XDG base and user directories.
#include "kehys/core/core_paths.hpp"

#include <algorithm>
#include <array>
#include <fstream>

namespace kehys {

namespace {

// Splits at each slash and keeps empty pieces, so "/a/b" gives "", "a" and "b". The pieces are
// views into path, whose text must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound is <= so that a trailing slash still yields a last, empty piece: "a/" gives "a" and
  // "".
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Stops at one character, so "///" ends as "/" and the root is never emptied. The result is a view
// into the argument's text.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// Works on the text alone, so symbolic links are not resolved. kept serves as a stack: in
// "/a/../../b/" the first ".." pops "a", the second finds nothing above the root and is dropped,
// and the trailing slash is put back, giving "/b/".
std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (auto part : segments(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." cannot be cancelled by another one: "../.." has to stay two steps up.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Only a relative path can be empty here, as "a/.." is; an absolute one already holds its "/".
  if (out.empty()) out = ".";
  if (trailing && out != "/") out += '/';
  return out;
}

// A later part with a leading slash does not restart the path: "a" and "/b" join to "a/b". With no
// parts, or only empty ones, the result is ".".
std::string join_paths(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

// Reads the parts from right to left and stops at the first absolute one, so "/x", "/a", "b" gives
// "/a/b". base goes in front only when no part is absolute, and the result is then absolute only
// if base is.
std::string resolve_paths(std::span<const std::string> parts, std::string_view base) {
  std::string resolved;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (path_is_absolute(*it)) break;
  }
  if (!path_is_absolute(resolved)) resolved = std::string(base) + "/" + resolved;
  auto normal = normalize_path(resolved);
  return std::string(strip_trailing_slashes(normal));
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  auto trimmed = strip_trailing_slashes(path);
  auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // The cut can leave slashes behind: "/a//b" is cut to "/a/", which has to become "/a".
  return std::string(strip_trailing_slashes(trimmed.substr(0, slash)));
}

std::string path_basename(std::string_view path, std::string_view suffix) {
  auto trimmed = strip_trailing_slashes(path);
  if (trimmed == "/") return "";
  auto slash = trimmed.rfind('/');
  auto base = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // A name that equals the suffix is kept whole: with ".txt", "a.txt" becomes "a" but ".txt"
  // stays.
  if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
    base.remove_suffix(suffix.size());
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  auto base = path_basename(path);
  auto dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension; ".." is no extension either.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  // The dot belongs to the result: "a.tar.gz" gives ".gz" and "a." gives ".".
  return base.substr(dot);
}

bool path_is_absolute(std::string_view path) {
  return path.starts_with('/');
}

namespace {

// resolve_directory checks names against this list first, so a new name needs an entry here as
// well as a branch or table row that resolves it.
constexpr std::array<std::string_view, 20> kDirectoryNames = {
    "home",     "config",  "data",      "localData", "cache",    "state",        "runtime",
    "temp",     "desktop", "document",  "download",  "music",    "picture",      "public",
    "template", "video",   "appConfig", "appData",   "appCache", "appLocalData",
};

struct UserDirectory {
  std::string_view name;
  // The key searched for in user-dirs.dirs; it is not looked up through VariableLookup.
  std::string_view variable;
};

constexpr std::array<UserDirectory, 8> kUserDirectories = {{
    {"desktop", "XDG_DESKTOP_DIR"},
    {"document", "XDG_DOCUMENTS_DIR"},
    {"download", "XDG_DOWNLOAD_DIR"},
    {"music", "XDG_MUSIC_DIR"},
    {"picture", "XDG_PICTURES_DIR"},
    {"public", "XDG_PUBLICSHARE_DIR"},
    {"template", "XDG_TEMPLATES_DIR"},
    {"video", "XDG_VIDEOS_DIR"},
}};

using Found = Result<std::string>;

// The XDG rules: an unset, empty or relative value counts as unset.
std::optional<std::string> absolute_variable(const VariableLookup& variables,
                                             std::string_view name) {
  auto value = variables(name);
  if (!value || !path_is_absolute(*value)) return std::nullopt;
  // The stripped view points into a temporary string that dies with this statement, so it is
  // copied here.
  return std::string(strip_trailing_slashes(normalize_path(*value)));
}

Found home(const VariableLookup& variables) {
  if (auto value = absolute_variable(variables, "HOME")) return *value;
  return std::unexpected(Error("the home directory is unknown: HOME is not set"));
}

// HOME is consulted only for the fallback, so an absolute value in variable is enough even when
// HOME is unset.
Found base_directory(const VariableLookup& variables, std::string_view variable,
                     std::string_view fallback) {
  if (auto value = absolute_variable(variables, variable)) return *value;
  auto root = home(variables);
  if (!root) return root;
  return *root + "/" + std::string(fallback);
}

// One entry of user-dirs.dirs, such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::string> user_directory_entry(const std::string& file, std::string_view variable,
                                                const std::string& home_path) {
  // A file that cannot be opened yields no lines, and the result is then nullopt.
  std::ifstream in(file);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::string_view text(line);
    // The key must start the line and be followed at once by =", which rules out comment lines and
    // longer keys that share the prefix.
    if (!text.starts_with(variable) || text.substr(variable.size()).rfind("=\"", 0) != 0) continue;
    text.remove_prefix(variable.size() + 2);
    auto close = text.find('"');
    if (close == std::string_view::npos) continue;
    text = text.substr(0, close);
    if (text.starts_with("$HOME")) {
      auto rest = text.substr(5);
      // Skips names that merely begin with $HOME, such as "$HOMEWORK/a".
      if (!rest.empty() && rest.front() != '/') continue;
      // No early return: when a key appears more than once, the last usable entry wins.
      found = normalize_path(home_path + std::string(rest));
    } else if (path_is_absolute(text)) {
      found = normalize_path(text);
    }
  }
  if (found) found = std::string(strip_trailing_slashes(*found));
  return found;
}

// The home directory is required up front, even when the entry turns out to hold an absolute path.
Found user_directory(const UserDirectory& entry, const VariableLookup& variables) {
  auto root = home(variables);
  if (!root) return root;
  auto config = base_directory(variables, "XDG_CONFIG_HOME", ".config");
  if (!config) return config;
  auto file = *config + "/user-dirs.dirs";
  if (auto found = user_directory_entry(file, entry.variable, *root)) return *found;
  // The user-dirs convention gives the desktop a default and leaves the others unset.
  if (entry.name == "desktop") return *root + "/Desktop";
  return std::unexpected(Error("the " + std::string(entry.name) + " directory is not set: no " +
                               std::string(entry.variable) + " in " + file));
}

// Resolves the names without the "app" prefix; resolve_directory also calls it for the base folder
// of an application's own folder.
Found plain_directory(std::string_view name, const VariableLookup& variables) {
  if (name == "home") return home(variables);
  if (name == "config") return base_directory(variables, "XDG_CONFIG_HOME", ".config");
  if (name == "data" || name == "localData")
    return base_directory(variables, "XDG_DATA_HOME", ".local/share");
  if (name == "cache") return base_directory(variables, "XDG_CACHE_HOME", ".cache");
  if (name == "state") return base_directory(variables, "XDG_STATE_HOME", ".local/state");
  if (name == "runtime") {
    if (auto value = absolute_variable(variables, "XDG_RUNTIME_DIR")) return *value;
    return std::unexpected(Error("the runtime directory is not set: XDG_RUNTIME_DIR is unset"));
  }
  if (name == "temp") return absolute_variable(variables, "TMPDIR").value_or("/tmp");
  for (const auto& entry : kUserDirectories)
    if (entry.name == name) return user_directory(entry, variables);
  return std::unexpected(Error("unknown directory `" + std::string(name) + "`"));
}

}  // namespace

Result<std::string> resolve_directory(std::string_view name, const VariableLookup& variables,
                                      std::string_view identifier) {
  if (std::ranges::find(kDirectoryNames, name) == kDirectoryNames.end()) {
    std::string known;
    for (auto entry : kDirectoryNames) known += (known.empty() ? "" : ", ") + std::string(entry);
    return std::unexpected(
        Error("unknown directory `" + std::string(name) + "`, expected one of " + known));
  }
  if (!name.starts_with("app")) return plain_directory(name, variables);
  // The application's own folders sit under the matching base folder, named by identifier.
  if (identifier.empty() || identifier.find('/') != std::string_view::npos)
    return std::unexpected(Error("the application identifier cannot name a directory"));
  // appData and appLocalData both fall through to "data". With HOME=/home/u, no XDG_CACHE_HOME and
  // the identifier "demo", appCache gives /home/u/.cache/demo.
  std::string base = name == "appConfig" ? "config" : name == "appCache" ? "cache" : "data";
  auto root = plain_directory(base, variables);
  if (!root) return root;
  return *root + "/" + std::string(identifier);
}

}  // namespace kehys
