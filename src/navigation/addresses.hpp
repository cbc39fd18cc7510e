// The one place where the shell makes and recognises addresses: the service's pages, the local
// pages of the sign-in page, and safe dashboard addresses.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "kehys/local_origin.hpp"
#include "kehys/url/url.hpp"

namespace peltovarine::navigation {

// The local application origin the embedded page is served from.
inline constexpr std::string_view kLocalOrigin = kehys::kLocalOrigin;

[[nodiscard]] bool same_origin(const kehys::Url& a, const kehys::Url& b);
[[nodiscard]] bool is_service_url(const kehys::Url& address);
[[nodiscard]] bool is_dashboard_url(const kehys::Url& address);
// Also the signed-out page spelled otherwise but read by a server as the same: its host with a
// trailing dot, its path with percent-encoded octets (an encoded "/" included), repeated "/"
// or dot segments.
[[nodiscard]] bool is_signed_out_url(const kehys::Url& address);
[[nodiscard]] bool is_local_page_url(const kehys::Url& address);
// A page of an origin that the shell grants its commands: local, service or development.
[[nodiscard]] bool is_trusted_page_url(const kehys::Url& address);

[[nodiscard]] std::expected<kehys::Url, kehys::UrlError> local_signed_out_url();
[[nodiscard]] std::expected<kehys::Url, kehys::UrlError> local_offline_url(
    std::optional<std::string_view> return_to);

[[nodiscard]] kehys::Url dashboard_url(std::optional<std::string_view> return_to,
                                       const kehys::Url& base);
[[nodiscard]] kehys::Url default_dashboard_url(const kehys::Url& base);

}  // namespace peltovarine::navigation
