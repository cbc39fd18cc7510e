// The one place where the shell makes and recognises addresses: the service's base and pages,
// the local pages of the sign-in page, the hand-off callback, safe dashboard addresses and the
// projection page. The account API's address is src/service's, which may not include this.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "kehys/app/local_origin.hpp"
#include "kehys/url/url.hpp"

namespace peltovarine::navigation {

// The local application origin the embedded page is served from.
inline constexpr std::string_view kLocalOrigin = kehys::kLocalOrigin;

// The compiled-in service origin as the base of the service's pages, parsed anew at every call.
[[nodiscard]] std::expected<kehys::Url, kehys::UrlError> parsed_service_base();

// Same scheme, host (or both without one) and port or default; opaque origins included, so two
// about:blank addresses are of one origin by this rule.
[[nodiscard]] bool same_origin(const kehys::Url& a, const kehys::Url& b);
[[nodiscard]] bool is_service_url(const kehys::Url& address);
// "/dashboard" or any path below "/dashboard/", as the parser writes it, byte for byte.
[[nodiscard]] bool is_dashboard_path(std::string_view path);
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

// The service's sign-in hand-off callback.
[[nodiscard]] std::expected<kehys::Url, kehys::UrlError> handoff_callback_url();
// The callback's origin and path; the query and fragment carry the one-time code.
[[nodiscard]] bool is_handoff_callback(const kehys::Url& address, const kehys::Url& callback);

[[nodiscard]] kehys::Url dashboard_url(std::optional<std::string_view> return_to,
                                       const kehys::Url& base);
[[nodiscard]] kehys::Url default_dashboard_url(const kehys::Url& base);

// The origin of a window's page as the base of its addresses, when the page is a dashboard
// page of any origin.
[[nodiscard]] std::optional<kehys::Url> dashboard_base(const kehys::Url& shown);
// The presentation page for an address a page asked for, on the base's origin: the accepted
// projection page with "mode=extend", or the base's default one.
[[nodiscard]] kehys::Url projection_url(std::string_view requested, const kehys::Url& base);

}  // namespace peltovarine::navigation
