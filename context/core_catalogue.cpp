/*
 * Holds the plug-in catalogue as constant tables and hands out views of them without copying. Each
 * plug-in has two lists of bare command names, one sorted by byte and one in the order of its
 * default set. kPlugins joins each pair under the plug-in's name, and kSelection puts the same
 * nine names in another order. The lists are tied only by spelling, so a renamed command has to
 * change in both.
 */
#include "context/core_catalogue.hpp"

#include <array>

namespace peltovarine {
namespace {

using namespace std::string_view_literals;

// The array takes its length from the list, so a new name needs no count, only its place in byte
// order: "register_listener" stands before "remove_data_store" because "g" is lower than "m".
constexpr auto kAppCommands = std::to_array({
    "app_hide"sv,
    "app_show"sv,
    "bundle_type"sv,
    "default_window_icon"sv,
    "fetch_data_store_identifiers"sv,
    "identifier"sv,
    "kehys_version"sv,
    "name"sv,
    "register_listener"sv,
    "remove_data_store"sv,
    "remove_listener"sv,
    "set_app_theme"sv,
    "set_dock_visibility"sv,
    "supports_multiple_windows"sv,
    "version"sv,
});
// Eight of the fifteen commands. Hiding and showing the app, its theme, the dock, the default icon
// and the two data store commands stay outside the set.
constexpr auto kAppDefault = std::to_array({
    "version"sv,
    "name"sv,
    "kehys_version"sv,
    "identifier"sv,
    "bundle_type"sv,
    "register_listener"sv,
    "remove_listener"sv,
    "supports_multiple_windows"sv,
});

constexpr auto kEventCommands = std::to_array({"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv});
// The same four names as above; only the order differs, so neither list can stand in for the
// other.
constexpr auto kEventDefault = std::to_array({"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv});

constexpr auto kImageCommands =
    std::to_array({"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv});
constexpr auto kImageDefault =
    std::to_array({"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv});

// "_" (0x5F) sorts below the lower-case letters, which is why "set_as_window_menu" comes before
// "set_as_windows_menu_for_nsapp".
constexpr auto kMenuCommands = std::to_array({
    "append"sv,
    "create_default"sv,
    "get"sv,
    "insert"sv,
    "is_checked"sv,
    "is_enabled"sv,
    "items"sv,
    "new"sv,
    "popup"sv,
    "prepend"sv,
    "remove"sv,
    "remove_at"sv,
    "set_accelerator"sv,
    "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv,
    "set_as_window_menu"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_checked"sv,
    "set_enabled"sv,
    "set_icon"sv,
    "set_text"sv,
    "text"sv,
});
// All 22 commands are in the set. A command added only to the list above would be known but not
// allowed by default.
constexpr auto kMenuDefault = std::to_array({
    "new"sv,
    "append"sv,
    "prepend"sv,
    "insert"sv,
    "remove"sv,
    "remove_at"sv,
    "items"sv,
    "get"sv,
    "popup"sv,
    "create_default"sv,
    "set_as_app_menu"sv,
    "set_as_window_menu"sv,
    "text"sv,
    "set_text"sv,
    "is_enabled"sv,
    "set_enabled"sv,
    "set_accelerator"sv,
    "set_as_windows_menu_for_nsapp"sv,
    "set_as_help_menu_for_nsapp"sv,
    "is_checked"sv,
    "set_checked"sv,
    "set_icon"sv,
});

constexpr auto kPathCommands = std::to_array({
    "basename"sv,
    "dirname"sv,
    "extname"sv,
    "is_absolute"sv,
    "join"sv,
    "normalize"sv,
    "resolve"sv,
    "resolve_directory"sv,
});
// Allows all eight path commands, starting with the two that resolve.
constexpr auto kPathDefault = std::to_array({
    "resolve_directory"sv,
    "resolve"sv,
    "normalize"sv,
    "join"sv,
    "dirname"sv,
    "extname"sv,
    "basename"sv,
    "is_absolute"sv,
});

constexpr auto kResourcesCommands = std::to_array({"close"sv});
constexpr auto kResourcesDefault = std::to_array({"close"sv});

// A name that begins another comes first: "set_icon", then "set_icon_as_template", then
// "set_icon_with_as_template".
constexpr auto kTrayCommands = std::to_array({
    "get_by_id"sv,
    "new"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_menu"sv,
    "set_show_menu_on_left_click"sv,
    "set_temp_dir_path"sv,
    "set_title"sv,
    "set_tooltip"sv,
    "set_visible"sv,
});
// Allows all twelve tray commands, the setters included, unlike the webview and window sets.
constexpr auto kTrayDefault = std::to_array({
    "new"sv,
    "get_by_id"sv,
    "remove_by_id"sv,
    "set_icon"sv,
    "set_menu"sv,
    "set_tooltip"sv,
    "set_title"sv,
    "set_visible"sv,
    "set_temp_dir_path"sv,
    "set_icon_as_template"sv,
    "set_icon_with_as_template"sv,
    "set_show_menu_on_left_click"sv,
});

constexpr auto kWebviewCommands = std::to_array({
    "clear_all_browsing_data"sv,
    "create_webview"sv,
    "create_webview_window"sv,
    "get_all_webviews"sv,
    "internal_toggle_devtools"sv,
    "print"sv,
    "reparent"sv,
    "set_webview_auto_resize"sv,
    "set_webview_background_color"sv,
    "set_webview_focus"sv,
    "set_webview_position"sv,
    "set_webview_size"sv,
    "set_webview_zoom"sv,
    "webview_close"sv,
    "webview_hide"sv,
    "webview_position"sv,
    "webview_show"sv,
    "webview_size"sv,
});
// Four of the eighteen commands: the list of webviews, position, size and the internal devtools
// toggle. Creating, closing, moving and resizing a webview are left out.
constexpr auto kWebviewDefault = std::to_array({
    "get_all_webviews"sv,
    "webview_position"sv,
    "webview_size"sv,
    "internal_toggle_devtools"sv,
});

// Byte order puts "set_min_size" before "set_minimizable" and "set_max_size" before
// "set_maximizable", again because "_" is below the letters.
constexpr auto kWindowCommands = std::to_array({
    "activity_name"sv,
    "available_monitors"sv,
    "center"sv,
    "close"sv,
    "create"sv,
    "current_monitor"sv,
    "cursor_position"sv,
    "destroy"sv,
    "get_all_windows"sv,
    "hide"sv,
    "inner_position"sv,
    "inner_size"sv,
    "internal_toggle_maximize"sv,
    "is_always_on_top"sv,
    "is_closable"sv,
    "is_decorated"sv,
    "is_enabled"sv,
    "is_focused"sv,
    "is_fullscreen"sv,
    "is_maximizable"sv,
    "is_maximized"sv,
    "is_minimizable"sv,
    "is_minimized"sv,
    "is_resizable"sv,
    "is_visible"sv,
    "maximize"sv,
    "minimize"sv,
    "monitor_from_point"sv,
    "outer_position"sv,
    "outer_size"sv,
    "primary_monitor"sv,
    "request_user_attention"sv,
    "scale_factor"sv,
    "scene_identifier"sv,
    "set_always_on_bottom"sv,
    "set_always_on_top"sv,
    "set_background_color"sv,
    "set_badge_count"sv,
    "set_badge_label"sv,
    "set_closable"sv,
    "set_content_protected"sv,
    "set_cursor_grab"sv,
    "set_cursor_icon"sv,
    "set_cursor_position"sv,
    "set_cursor_visible"sv,
    "set_decorations"sv,
    "set_effects"sv,
    "set_enabled"sv,
    "set_focus"sv,
    "set_focusable"sv,
    "set_fullscreen"sv,
    "set_icon"sv,
    "set_ignore_cursor_events"sv,
    "set_max_size"sv,
    "set_maximizable"sv,
    "set_min_size"sv,
    "set_minimizable"sv,
    "set_overlay_icon"sv,
    "set_position"sv,
    "set_progress_bar"sv,
    "set_resizable"sv,
    "set_shadow"sv,
    "set_simple_fullscreen"sv,
    "set_size"sv,
    "set_size_constraints"sv,
    "set_skip_taskbar"sv,
    "set_theme"sv,
    "set_title"sv,
    "set_title_bar_style"sv,
    "set_visible_on_all_workspaces"sv,
    "show"sv,
    "start_dragging"sv,
    "start_resize_dragging"sv,
    "theme"sv,
    "title"sv,
    "toggle_maximize"sv,
    "unmaximize"sv,
    "unminimize"sv,
});
// The order runs across each row, left then right. No "set_" command is in the set, and of the two
// maximize toggles only "internal_toggle_maximize" is, so "toggle_maximize" needs a grant of its
// own.
constexpr auto kWindowDefault = std::to_array({
    "get_all_windows"sv,    "scale_factor"sv,
    "inner_position"sv,     "outer_position"sv,
    "inner_size"sv,         "outer_size"sv,
    "is_fullscreen"sv,      "is_minimized"sv,
    "is_maximized"sv,       "is_focused"sv,
    "is_decorated"sv,       "is_resizable"sv,
    "is_maximizable"sv,     "is_minimizable"sv,
    "is_closable"sv,        "is_visible"sv,
    "is_enabled"sv,         "title"sv,
    "current_monitor"sv,    "primary_monitor"sv,
    "monitor_from_point"sv, "available_monitors"sv,
    "cursor_position"sv,    "theme"sv,
    "is_always_on_top"sv,   "activity_name"sv,
    "scene_identifier"sv,   "internal_toggle_maximize"sv,
});

// Sorted by name. The spans point into the arrays above, which must therefore keep static storage.
// Both lists have the same type, so swapping them would still compile: commands come first, the
// default set second.
constexpr std::array kPlugins{
    CorePlugin{"app", kAppCommands, kAppDefault},
    CorePlugin{"event", kEventCommands, kEventDefault},
    CorePlugin{"image", kImageCommands, kImageDefault},
    CorePlugin{"menu", kMenuCommands, kMenuDefault},
    CorePlugin{"path", kPathCommands, kPathDefault},
    CorePlugin{"resources", kResourcesCommands, kResourcesDefault},
    CorePlugin{"tray", kTrayCommands, kTrayDefault},
    CorePlugin{"webview", kWebviewCommands, kWebviewDefault},
    CorePlugin{"window", kWindowCommands, kWindowDefault},
};

// Not interchangeable with kPlugins by index: position 0 is "path" here and "app" there. Match
// entries by name.
constexpr auto kSelection = std::to_array({
    "path"sv,
    "event"sv,
    "window"sv,
    "webview"sv,
    "app"sv,
    "image"sv,
    "resources"sv,
    "menu"sv,
    "tray"sv,
});

}  // namespace

// The span covers a constant of static storage, so callers may keep it for the whole run.
std::span<const CorePlugin> core_plugins() {
  return kPlugins;
}

std::span<const std::string_view> core_selection() {
  return kSelection;
}

}  // namespace peltovarine
