/*
 * Builds the package record from shared constants and literals; the version is parsed first, so a
 * malformed one stops the build before any record exists.
 */
#include "context/package_info.hpp"

#include "context/configuration.hpp"
#include "context/fatal.hpp"

namespace peltovarine {

kehys::PackageInfo build_package_info() {
  auto version = kehys::SemVer::parse(kVersion);
  if (!version) fatal_context_error("package version", version.error().display());
  return kehys::PackageInfo{kProductName, std::move(*version), "brisquell",
                            "PeltoVarine desktop shell", "pelto-varine-desktop"};
}

}  // namespace peltovarine
