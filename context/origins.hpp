// The service origin and the development origin. The two texts are compiled into a library of
// their own (context/origins/), so that one build can link the same shell against the production
// service or against the local reference service; everything else reads them as base URLs.
#pragma once

#include <string>
#include <string_view>

namespace peltovarine {

// The compiled-in texts, as written.
[[nodiscard]] std::string_view service_origin();
[[nodiscard]] std::string_view development_origin();

// An origin text as the shell reads it, the one reading for its addresses and its grant: without
// white space at either end and without any trailing "/". May be empty.
[[nodiscard]] std::string base_url_from_origin(std::string_view origin);
// The service origin so read: the base of every service address. Read anew at every call.
[[nodiscard]] std::string service_base_url();
// The development origin so read.
[[nodiscard]] std::string development_base_url();

}  // namespace peltovarine
