// Who may call what: the program's permission manifests, its grant, and the permission
// authority resolved from them for the context record.
#pragma once

#include <memory>
#include <string_view>

#include "kehys/access/authority.hpp"
#include "kehys/access/manifest.hpp"
#include "kehys/access/resolution.hpp"

namespace peltovarine {

// The eleven manifests: the application's, the core selection and the nine core plug-ins'.
[[nodiscard]] kehys::ManifestMap build_manifest_map();

// The application's set `default` and the core selection's, for the windows "main" and
// "projection", on local pages and pages of the development and service origins.
[[nodiscard]] kehys::Grant application_grant();

struct GrantedOrigins {
  std::string_view development;
  std::string_view service;
};
[[nodiscard]] GrantedOrigins granted_origins();

// The manifests and the table resolved from them; a compiled-in pattern that does not compile
// is fatal.
[[nodiscard]] std::shared_ptr<const kehys::Authority> build_authority();
[[nodiscard]] std::shared_ptr<const kehys::PermissionAuthority> build_permission_authority();

}  // namespace peltovarine
