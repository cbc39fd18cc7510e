// The compiled-in configuration: identity, the main window and the framework's options.
#pragma once

#include "kehys/app/context.hpp"

namespace peltovarine {

inline constexpr const char* kProductName = "PeltoVarine";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "app.peltovarine.desktop";
inline constexpr const char* kMainWindowLabel = "main";
// Opened by the projection command; the configuration does not create it.
inline constexpr const char* kProjectionWindowLabel = "projection";

// Builds the configuration; a compiled-in value that does not parse is fatal.
[[nodiscard]] kehys::AppConfig build_configuration();

}  // namespace peltovarine
