// The local application origin, where the application's own pages are served. WebKitGTK serves
// no application content on "http", so the origin has a scheme of its own.
#pragma once

#include <string_view>

namespace kehys {

inline constexpr std::string_view kLocalScheme = "kehys";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "kehys://localhost";
static_assert(kLocalOrigin.starts_with(kLocalScheme) && kLocalOrigin.ends_with(kLocalHost) &&
              kLocalOrigin.size() == kLocalScheme.size() + 3 + kLocalHost.size());

}  // namespace kehys
