#include "kehys/access/authority.hpp"

#include <algorithm>

#include "kehys/url/url.hpp"

namespace kehys {
namespace {

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [&](const Glob& glob) { return glob.matches(label); });
}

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

  if (!matching(table_.denied).empty()) return std::nullopt;
  const bool app_command = !command_key.starts_with("plugin:");
  if (!table_.has_app_manifest && app_command && origin.local) {
    return std::vector<const CommandEntry*>{};
  }
  auto allowed = matching(table_.allowed);
  if (allowed.empty()) return std::nullopt;
  return allowed;
}

bool Authority::allows(std::string_view command_key, std::string_view window_label,
                       std::string_view webview_label, const CallOrigin& origin) const {
  return matching_entries(command_key, window_label, webview_label, origin).has_value();
}

}  // namespace kehys
