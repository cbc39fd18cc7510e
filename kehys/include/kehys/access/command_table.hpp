// The resolved command table: for each command key, the grants (origin, windows, webviews) under
// which a page may call it. The access check reads it; it never changes once built.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kehys/access/glob.hpp"
#include "kehys/access/manifest.hpp"
#include "kehys/error/error.hpp"
#include "kehys/json/json.hpp"
#include "kehys/url/url_pattern.hpp"

namespace kehys {

struct LocalOrigin {};

struct RemoteOrigin {
  std::string pattern_text;  // as written in the grant
  UrlPattern pattern;
};

using OriginCondition = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandEntry {
  OriginCondition origin;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::optional<std::uint64_t> scope;  // key into the command scope table
};

using CommandTable = OrderedMap<std::vector<CommandEntry>>;

struct ResolvedTable {
  CommandTable allowed;
  CommandTable denied;
  std::map<std::uint64_t, Json> command_scopes;
  OrderedMap<Json> global_scopes;
  // Set when the application has a manifest of its own: its bare-named commands are then checked
  // like every other; without one a local page may call them unchecked.
  bool has_app_manifest = false;
};

// A grant's remote URL pattern: the constructor-string form, after which an empty or missing
// search or hash, and an empty, missing or "/" path, match anything.
[[nodiscard]] Result<UrlPattern> compile_remote_pattern(std::string_view text);

}  // namespace kehys
