/*
 * Fills one context in a single pass from this folder's builders and constants; only the asset
 * source comes from the caller, who may wrap it first.
 */
#include "context/application_context.hpp"

#include "context/configuration.hpp"
#include "context/default_icon.hpp"
#include "context/package_info.hpp"
#include "context/permissions.hpp"
#include "kehys/app/page_api.hpp"

namespace peltovarine {

kehys::Context build_application_context(std::unique_ptr<kehys::AssetSource> assets) {
  kehys::Context context;
  context.config = build_configuration();
  // Ownership moves into the context, so `assets` is null from here on.
  context.assets = std::move(assets);
  context.package_info = build_package_info();
  context.authority = build_permission_authority();
  context.app_icon = std::nullopt;
  // Pixels and sizes must change together: 32 x 32 RGBA pixels take 4096 bytes.
  context.default_window_icon = kehys::Icon{kDefaultWindowIconRgba, 32, 32};
  context.page_api_scripts = kehys::page_api_scripts();
  return context;
}

}  // namespace peltovarine
