// The access check every page call passes before any handler runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/url/url.hpp"

namespace kehys {

// Where the calling page comes from, as the engine reports it (never as the page claims).
struct CallOrigin {
  bool local = false;  // served from the local application origin
  std::string url;     // the page's full address
  // The same address parsed, where the caller keeps it across calls from one page: a parse
  // costs more than the rest of a check. Without it, each check parses the address.
  std::optional<Url> parsed;
};

class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  // True when some granted entry for the command key matches the window, webview and origin.
  [[nodiscard]] virtual bool allows(std::string_view command_key, std::string_view window_label,
                                    std::string_view webview_label,
                                    const CallOrigin& origin) const = 0;
  // Every origin, serialised as a document reports its own ("https://example.com"), that some
  // grant names: a document of any other origin is refused every call. None when the grants
  // name their pages in a way no such list can say. A first check only; `allows` decides.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> granted_origins() const {
    return std::nullopt;
  }
};

}  // namespace kehys
