/*
 * Fills the framework's configuration record from the shared constants and a few literals, with
 * main_window supplying its one window. Parsing the development address is the step that can fail,
 * and a failure leaves through fatal_context_error.
 */
#include "context/configuration.hpp"

#include "context/fatal.hpp"

namespace peltovarine {

namespace {

constexpr const char* kDevelopmentAddress = "http://localhost:1420/";

kehys::WindowConfig main_window() {
  kehys::WindowConfig window;
  // The grant in the permissions names the same constant, so window and grant keep one label.
  window.label = kMainWindowLabel;
  window.url = "index.html";
  window.title = kProductName;
  window.inner_size = {1180, 760};
  window.min_inner_size = kehys::LogicalSize{960, 640};
  return window;  // every other setting keeps the framework's default
}

}  // namespace

kehys::AppConfig build_configuration() {
  kehys::AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.windows = {main_window()};
  config.global_page_api = true;
  auto dev_url = kehys::Url::parse(kDevelopmentAddress);
  // fatal_context_error never returns, so the dereference below is reached only with a parsed
  // address.
  if (!dev_url) fatal_context_error("development address", dev_url.error().display());
  config.dev_url = std::move(*dev_url);
  config.frontend_dist = "../dist";
  config.icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                  "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
  config.packaging = true;
  return config;
}

}  // namespace peltovarine
