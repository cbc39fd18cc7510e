/*
 * Turns grants into the table that maps each command key to its allowed and denied entries. For
 * each grant, the permission references are followed through the manifests, and through nested
 * sets, down to a set of command keys. The grant's windows, webviews and origins are then compiled
 * into entries, which are added under each of those keys. The first error ends the whole
 * resolution, so no partial table is returned.
 */
#include "kehys/access/resolution.hpp"

#include <algorithm>
#include <set>

namespace kehys {
namespace {

// The key under which a page calls a command of a manifest: bare for the application's own,
// "plugin:<name>|<command>" otherwise (the name of "core:<name>" being <name>).
std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifestKey) return std::string(command);
  std::string_view plugin = manifest_key;
  // "core:window" with "show" gives "plugin:window|show", the same key a manifest named "window"
  // would give.
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

// Sets, so a command reached by several permissions of one grant gets that grant's entries once.
struct Reached {
  std::set<std::string, std::less<>> allowed;
  std::set<std::string, std::less<>> denied;
};

// Follows references for one grant. It keeps a reference to the manifests, which must outlive it,
// and after an error its stack still holds the open sets, so it is not to be used again.
class Resolver {
 public:
  explicit Resolver(const ManifestMap& manifests) : manifests_(manifests) {}

  // A reference with no ":" belongs to the manifest it is written in; otherwise its identifier is
  // the text after the last ":" and the manifest key the text before.
  Result<void> reference(std::string_view home, std::string_view text, Reached& out) {
    // Splitting at the last colon keeps prefixed manifest keys whole: "core:window:default" is
    // "default" in "core:window".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return identifier(home, text, out);
    return identifier(text.substr(0, colon), text.substr(colon + 1), out);
  }

 private:
  // Sets are looked up before permissions, so a set hides a permission with the same identifier.
  // Without a default set, "default" is looked up like any other identifier.
  Result<void> identifier(std::string_view manifest_key, std::string_view id, Reached& out) {
    const auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) {
      return std::unexpected(
          Error("unknown permission manifest \"" + std::string(manifest_key) + "\""));
    }
    const Manifest& m = manifest->second;
    const PermissionSet* set = nullptr;
    if (id == "default" && m.default_set) {
      set = &*m.default_set;
    } else if (const auto found = m.sets.find(id); found != m.sets.end()) {
      set = &found->second;
    }
    if (set != nullptr) return expand(manifest_key, *set, out);
    const auto permission = m.permissions.find(id);
    if (permission == m.permissions.end()) {
      return std::unexpected(Error("unknown permission \"" + std::string(id) + "\" in \"" +
                                   std::string(manifest_key) + "\""));
    }
    const Permission& p = permission->second;
    // A permission with scopes fails the resolution instead of being granted with its scopes
    // dropped.
    if (p.allowed_scope || p.denied_scope) {
      return std::unexpected(Error("permission \"" + p.identifier + "\" in \"" +
                                   std::string(manifest_key) + "\" carries scopes"));
    }
    for (const std::string& command : p.allowed_commands) {
      out.allowed.insert(command_key(manifest_key, command));
    }
    for (const std::string& command : p.denied_commands) {
      out.denied.insert(command_key(manifest_key, command));
    }
    return {};
  }

  // Members are resolved with the set's own manifest as home, so a member without a colon stays in
  // that manifest, whichever one the grant started from.
  Result<void> expand(std::string_view manifest_key, const PermissionSet& set, Reached& out) {
    const std::string name = std::string(manifest_key) + ":" + set.identifier;
    // The stack holds only the sets now being expanded. Reaching one set by two separate branches
    // is therefore fine; only a set met inside itself is an error, which also keeps the recursion
    // finite.
    if (std::ranges::find(stack_, name) != stack_.end()) {
      return std::unexpected(Error("permission set \"" + name + "\" contains itself"));
    }
    stack_.push_back(name);
    for (const std::string& member : set.members) {
      if (auto r = reference(manifest_key, member, out); !r) return r;
    }
    stack_.pop_back();
    return {};
  }

  const ManifestMap& manifests_;
  std::vector<std::string> stack_;
};

// Makes one entry for local pages, if granted, and one for each remote URL, each with all the
// window and webview globs. A local grant with two URLs gives three entries; a grant with neither
// gives none.
Result<std::vector<CommandEntry>> entries_for(const Grant& grant) {
  std::vector<CommandEntry> entries;
  // Each entry holds its own patterns; nothing is shared between entries.
  auto make = [&](OriginCondition origin) -> Result<void> {
    CommandEntry entry{std::move(origin)};
    for (const std::string& text : grant.windows) {
      auto glob = Glob::compile(text);
      if (!glob) return std::unexpected(glob.error());
      entry.windows.push_back(std::move(*glob));
    }
    for (const std::string& text : grant.webviews) {
      auto glob = Glob::compile(text);
      if (!glob) return std::unexpected(glob.error());
      entry.webviews.push_back(std::move(*glob));
    }
    entries.push_back(std::move(entry));
    return {};
  };
  if (grant.local) {
    if (auto r = make(LocalOrigin{}); !r) return std::unexpected(r.error());
  }
  for (const std::string& text : grant.remote_urls) {
    auto pattern = compile_remote_pattern(text);
    if (!pattern) return std::unexpected(pattern.error());
    if (auto r = make(RemoteOrigin{text, std::move(*pattern)}); !r) {
      return std::unexpected(r.error());
    }
  }
  return entries;
}

Result<void> add_entries(CommandTable& table, const std::set<std::string, std::less<>>& keys,
                         const Grant& grant) {
  // With no keys the patterns are not compiled, so a malformed one goes unreported here.
  if (keys.empty()) return {};
  // Compiled once per grant, then copied: a grant may reach hundreds of commands, and compiling
  // its URL patterns again for each of them was most of the context's build time.
  auto entries = entries_for(grant);
  if (!entries) return std::unexpected(entries.error());
  for (const std::string& key : keys) {
    // The first use of a key creates its list; later grants append, so entries stand in grant
    // order.
    auto& list = table[key];
    list.insert(list.end(), entries->begin(), entries->end());
  }
  return {};
}

}  // namespace

Result<ResolvedTable> resolve(const ManifestMap& manifests, std::span<const Grant> grants) {
  ResolvedTable table;
  table.has_app_manifest = manifests.contains(kAppManifestKey);
  for (const Grant& grant : grants) {
    Reached reached;
    Resolver resolver(manifests);
    for (const std::string& reference : grant.permissions) {
      // The application's manifest is the home here, so a grant's reference without a colon names
      // one of the application's own permissions.
      if (auto r = resolver.reference(kAppManifestKey, reference, reached); !r) {
        return std::unexpected(r.error());
      }
    }
    if (auto r = add_entries(table.allowed, reached.allowed, grant); !r) {
      return std::unexpected(r.error());
    }
    // Denials carry the same windows, webviews and origins as the grant, so they apply only where
    // the grant does.
    if (auto r = add_entries(table.denied, reached.denied, grant); !r) {
      return std::unexpected(r.error());
    }
  }
  return table;
}

}  // namespace kehys
