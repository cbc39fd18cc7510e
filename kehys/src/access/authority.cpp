/*
 * Decides whether a command may be called from a window, webview and origin, by testing the call
 * against a table of denied and allowed entries. A remote page's address is settled once, then
 * denied entries are scanned before allowed ones. The yes-or-no answer is that same lookup with
 * the entries thrown away. Listing the granted origins reads the allowed entries alone.
 */
#include "kehys/access/authority.hpp"

#include <algorithm>

#include "kehys/app/local_origin.hpp"
#include "kehys/url/url.hpp"

namespace kehys {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const Glob& glob) { return glob.matches(label); });
}

// The origin condition must hold, and then one matching label is enough, whether of the webview or
// of the window. An entry with both lists empty matches nothing, and a null page fails every
// remote entry.
bool entry_matches(const CommandEntry& entry, std::string_view window_label,
                   std::string_view webview_label, const CallOrigin& origin, const Url* page) {
  const bool origin_matches =
      std::holds_alternative<LocalOrigin>(entry.origin)
          ? origin.local
          : !origin.local && page && std::get<RemoteOrigin>(entry.origin).pattern.matches(*page);
  return origin_matches &&
         (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label));
}

}  // namespace

// Nothing means refused; an empty list means allowed without an entry. The pointers lead into
// table_, so they last only as long as its entries stay in place.
std::optional<std::vector<const CommandEntry*>> Authority::matching_entries(
    std::string_view command_key, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  // A remote page's address comes from the engine; one that does not parse matches no pattern.
  std::optional<Url> parsed_here;
  const Url* page = nullptr;
  if (!origin.local) {
    if (origin.parsed) {
      page = &*origin.parsed;
    } else if (auto parsed = Url::parse(origin.url)) {
      parsed_here = std::move(*parsed);
      page = &*parsed_here;
    }
  }
  auto matching = [&](const CommandTable& table) {
    std::vector<const CommandEntry*> found;
    if (const auto entries = table.find(command_key); entries != table.end()) {
      for (const CommandEntry& entry : entries->second) {
        if (entry_matches(entry, window_label, webview_label, origin, page)) {
          found.push_back(&entry);
        }
      }
    }
    return found;
  };

  // One matching denied entry outweighs any number of allowed ones, so this test must come first.
  if (!matching(table_.denied).empty()) return std::nullopt;
  const bool app_command = !command_key.starts_with("plugin:");
  if (!table_.has_app_manifest && app_command && origin.local) {
    return std::vector<const CommandEntry*>{};
  }
  auto allowed = matching(table_.allowed);
  if (allowed.empty()) return std::nullopt;
  return allowed;
}

std::optional<std::vector<std::string>> Authority::granted_origins() const {
  // The local origin whatever the table says: without a manifest of its own, the application's
  // commands pass from local pages without an entry.
  std::vector<std::string> origins{std::string(kLocalOrigin)};
  for (const auto& [key, entries] : table_.allowed) {
    for (const auto& entry : entries) {
      const auto* remote = std::get_if<RemoteOrigin>(&entry.origin);
      if (!remote) continue;
      auto origin = remote->pattern.fixed_origin();
      // A single wildcard origin makes a finite list impossible, so the whole answer becomes
      // nothing.
      if (!origin) return std::nullopt;
      if (std::ranges::find(origins, *origin) == origins.end()) origins.push_back(*origin);
    }
  }
  return origins;
}

bool Authority::allows(std::string_view command_key, std::string_view window_label,
                       std::string_view webview_label, const CallOrigin& origin) const {
  return matching_entries(command_key, window_label, webview_label, origin).has_value();
}

}  // namespace kehys
