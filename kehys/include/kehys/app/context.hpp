// The application context record: everything the framework needs to run an application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/access/access.hpp"
#include "kehys/app/assets.hpp"
#include "kehys/app/semver.hpp"
#include "kehys/app/window.hpp"
#include "kehys/url/url.hpp"

namespace kehys {

// Plain records that gather an application's settings, package identity, icons, access authority
// and asset source into one value. Context owns its configuration, window list included, and its
// assets, and shares the authority. Sole ownership of the assets means a Context can be moved but
// not copied.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool shadow = true;
  bool maximized = false, fullscreen = false;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool autofill = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  bool global_page_api = true;
  std::optional<Url> dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  bool packaging = true;
};

struct PackageInfo {
  std::string name;
  // Equality follows precedence, so 1.0.0+a and 1.0.0+b compare equal though their build texts
  // differ.
  SemVer version;
  // These three are views, so the characters behind them must outlive every copy of the record.
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// RGBA, 8 bits a channel, not premultiplied, rows top to bottom; referred to, never copied.
struct Icon {
  // Holds width * height * 4 bytes: a 32 x 32 icon needs 4096.
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  AppConfig config;
  PackageInfo package_info;
  std::optional<Icon> app_icon;
  Icon default_window_icon;
  std::shared_ptr<const PermissionAuthority> authority;  // none: the bridge refuses every call
  std::unique_ptr<AssetSource> assets;
  // A view of views: both the list and the script texts must outlive the context, as constants do.
  std::span<const std::string_view> page_api_scripts;
};

}  // namespace kehys
