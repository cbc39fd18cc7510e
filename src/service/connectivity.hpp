// The connectivity probe: one HEAD request to the service base URL; only an answer with a
// status below 500 or from 600 up counts as online.
#pragma once

#include <chrono>
#include <string_view>

#include "src/common/service_settings.hpp"

namespace peltovarine::service {

// Never fails: no answer within the limit, or any failure to send, is offline.
[[nodiscard]] bool probe_connectivity(std::string_view base_url,
                                      std::chrono::milliseconds limit = kProbeLimit);

}  // namespace peltovarine::service
