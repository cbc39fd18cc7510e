// The permission authority: the manifests and their resolved command table, and the access
// check run for every page call.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kehys/access/access.hpp"
#include "kehys/access/command_table.hpp"
#include "kehys/access/manifest.hpp"

namespace kehys {

class Authority final : public PermissionAuthority {
 public:
  Authority(ManifestMap manifests, ResolvedTable table)
      : manifests_(std::move(manifests)), table_(std::move(table)) {}

  [[nodiscard]] bool allows(std::string_view command_key, std::string_view window_label,
                            std::string_view webview_label,
                            const CallOrigin& origin) const override;
  // The local origin, and the origin of every remote grant.
  [[nodiscard]] std::optional<std::vector<std::string>> granted_origins() const override;

  // The allowed entries matching the call; none when the call is refused. An empty list means
  // the call passes without any entry (an application command from a local page, when the
  // application has no manifest of its own).
  [[nodiscard]] std::optional<std::vector<const CommandEntry*>> matching_entries(
      std::string_view command_key, std::string_view window_label, std::string_view webview_label,
      const CallOrigin& origin) const;

  [[nodiscard]] const ManifestMap& manifests() const { return manifests_; }
  [[nodiscard]] const ResolvedTable& table() const { return table_; }

 private:
  ManifestMap manifests_;
  ResolvedTable table_;
};

}  // namespace kehys
