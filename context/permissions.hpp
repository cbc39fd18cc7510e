// Who may call what: the program's permission manifests, its grant, and the permission
// authority resolved from them for the context record.
#pragma once

#include <memory>

#include "kehys/access/authority.hpp"

namespace peltovarine {

// The manifests and the table resolved from them; a compiled-in pattern that does not compile
// is fatal.
[[nodiscard]] std::shared_ptr<const kehys::Authority> build_authority();
[[nodiscard]] std::shared_ptr<const kehys::PermissionAuthority> build_permission_authority();

}  // namespace peltovarine
