// The local application origin, where the application's own pages are served. WebKitGTK serves
// no application content on "http", so the origin has a scheme of its own.
#pragma once

#include <string_view>

#include "kehys/url/url.hpp"

namespace kehys {

inline constexpr std::string_view kLocalScheme = "kehys";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalOrigin = "kehys://localhost";
static_assert(kLocalOrigin.starts_with(kLocalScheme) && kLocalOrigin.ends_with(kLocalHost) &&
              kLocalOrigin.size() == kLocalScheme.size() + 3 + kLocalHost.size());

// Whether an address is of the local application origin: its scheme and host, and no port. The
// one test for what is served there, what counts as a local caller and a local page.
[[nodiscard]] bool is_local_origin(const Url& address);

}  // namespace kehys
