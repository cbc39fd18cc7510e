// Assembles the application context record from the compiled-in values and the asset table.
#pragma once

#include <memory>

#include "kehys/app/context.hpp"

namespace peltovarine {

// Called once, on the context thread. Every failure is fatal: there is no partial record.
[[nodiscard]] kehys::Context build_application_context(std::unique_ptr<kehys::AssetSource> assets);

}  // namespace peltovarine
