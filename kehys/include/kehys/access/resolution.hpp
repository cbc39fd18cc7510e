// Resolving grants of permission sets into the command table the access check consults.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kehys/access/command_table.hpp"
#include "kehys/access/manifest.hpp"
#include "kehys/error/error.hpp"

namespace kehys {

// Permissions given to some windows or webviews for pages of some origins.
struct Grant {
  // "x" names a permission or set of the application manifest; "a:b:x" the set or permission x
  // of the manifest "a:b".
  std::vector<std::string> permissions;
  std::vector<std::string> windows;      // glob patterns
  std::vector<std::string> webviews;     // glob patterns
  bool local = true;                     // pages of the local application origin
  std::vector<std::string> remote_urls;  // URL patterns, see compile_remote_pattern
};

// Keys in byte order; per key one entry per origin of each grant reaching it, local first, then
// the remote patterns in order. Fails on an unknown reference, a reference cycle, a permission
// with scopes, or a pattern that does not compile.
[[nodiscard]] Result<ResolvedTable> resolve(const ManifestMap& manifests,
                                            std::span<const Grant> grants);

}  // namespace kehys
