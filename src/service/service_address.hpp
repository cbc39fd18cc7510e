// The service's address: the compiled-in service origin as the base URL that the account client,
// the connectivity probe and navigation build their addresses on.
#pragma once

#include <string>
#include <string_view>

namespace peltovarine::service {

// How the shell names itself in every request to the service.
inline constexpr std::string_view kUserAgent = "PeltoVarine Desktop";

// The compiled-in service origin, trimmed, without trailing "/". May be empty.
[[nodiscard]] std::string service_base_url();
// Same as service_base_url() but for any origin text (what service_base_url() applies).
[[nodiscard]] std::string base_url_from_origin(std::string_view origin);
// The text without the code points of the Unicode White_Space property at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace peltovarine::service
