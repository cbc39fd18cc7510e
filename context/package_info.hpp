// The package information: name, semantic version and the package's constant texts.
#pragma once

#include "kehys/app/context.hpp"

namespace peltovarine {

[[nodiscard]] kehys::PackageInfo build_package_info();

}  // namespace peltovarine
