// How the shell reaches the service: where, under which name, and within which time limits. The
// defaults are the program's own; tests point them at a local server with shorter limits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "context/origins.hpp"

namespace peltovarine {

// How the shell names itself in every request to the service.
inline constexpr std::string_view kUserAgent = "PeltoVarine Desktop";
// One account call, from connecting to the whole answer.
inline constexpr std::chrono::milliseconds kAccountTimeout = std::chrono::seconds(20);
// One connectivity probe, until the answer's headers.
inline constexpr std::chrono::milliseconds kProbeLimit = std::chrono::seconds(5);

struct ServiceSettings {
  std::optional<std::string> base_url;  // none: the compiled-in service base URL
  std::chrono::milliseconds account_timeout = kAccountTimeout;
  std::chrono::milliseconds probe_timeout = kProbeLimit;

  // Read anew for every call.
  [[nodiscard]] std::string resolved_base_url() const {
    return base_url ? *base_url : service_base_url();
  }
};

}  // namespace peltovarine
