// The service origin and the development origin. They are compiled into a library of their
// own, so that one build can link the same shell against the production service or against
// the local reference service.
#pragma once

#include <string_view>

namespace peltovarine {

[[nodiscard]] std::string_view service_origin();
[[nodiscard]] std::string_view development_origin();

}  // namespace peltovarine
