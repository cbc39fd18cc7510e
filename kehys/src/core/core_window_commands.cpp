// The window and webview plug-ins: queries about any window of the application (the calling one
// unless a "label" names another), its monitors, the cursor, and the two toggles.
#include <algorithm>
#include <array>
#include <type_traits>

#include "core_arguments.hpp"

namespace kehys::core {

namespace {

// Answers with what answer gives for the target window's label.
template <class Answer>
void for_target(CommandCall& call, Answer answer) {
  // The label is settled before answer runs, so a failure here rejects the call without touching
  // any window.
  auto label = target_label(call);
  if (!label) {
    call.responder.reject_text(label.error().display());
    return;
  }
  // answer is called before for_target returns, which is why the handlers can pass lambdas that
  // capture their own parameters by reference.
  reply(call, answer(*label));
}

// Fetches the target window's snapshot and hands it to read, which picks out the value to send. A
// failed snapshot becomes the answer's error and read is not called.
template <class Read>
void snapshot_query(CommandCall& call, CoreEnvironment& environment, Read read) {
  // The return type is spelled out because the two returns have different types, an unexpected
  // error and a Json; deduction would fail without it.
  for_target(call, [&](const std::string& label) -> Result<Json> {
    auto state = environment.platform.window_state(label);
    if (!state) return std::unexpected(state.error());
    return read(*state);
  });
}

// Geometry in its JSON shape, text, numbers and flags as they are.
template <class Value>
Json field_json(const Value& value) {
  // The type is tested at compile time and the branch not taken is discarded, so Json(value) does
  // not have to compile for the geometry types. A further geometry type in the snapshot would need
  // adding to this condition.
  if constexpr (std::is_same_v<Value, PhysicalPosition> || std::is_same_v<Value, PhysicalSize>) {
    return to_json(value);
  } else {
    return Json(value);
  }
}

// One field of the target window's snapshot.
template <auto Field>
void snapshot_field(CommandCall& call, CoreEnvironment& environment) {
  // Field is a pointer to a member given as a template argument, so each instantiation is a
  // separate function with the plain handler signature and can stand directly in the command
  // tables. A new query of this kind needs only a table row.
  snapshot_query(call, environment, [](const WindowSnapshot& s) { return field_json(s.*Field); });
}

// Written by hand because the snapshot holds a flag while the answer is a word, so snapshot_field
// would send true or false instead.
void theme(CommandCall& call, CoreEnvironment& environment) {
  snapshot_query(call, environment,
                 [](const WindowSnapshot& s) { return Json(s.dark_theme ? "dark" : "light"); });
}

// Turns the outcome of an action into an answer: an error is passed on, and success becomes an
// empty Json since there is nothing to report. It only tests result and never reads a value from
// it.
template <class Outcome>
Result<Json> as_null(Outcome result) {
  if (!result) return std::unexpected(result.error());
  return Json();
}

// Backs the command with the internal_ prefix; the plain toggle_maximize row in the table has no
// handler.
void internal_toggle_maximize(CommandCall& call, CoreEnvironment& environment) {
  for_target(call, [&](const std::string& label) {
    return as_null(environment.platform.toggle_maximize(label));
  });
}

// Goes through the application's window object and not through a platform snapshot, so the
// environment parameter is unused. There are two separate failures: no window has the label, or
// the window cannot tell its monitor.
void current_monitor(CommandCall& call, CoreEnvironment&) {
  for_target(call, [&](const std::string& label) -> Result<Json> {
    auto window = call.app.get_window(label);
    if (!window) return std::unexpected(Error("window `" + label + "` not found"));
    auto monitor = window->current_monitor();
    if (!monitor) return std::unexpected(monitor.error());
    return to_json(*monitor);
  });
}

// Covers the whole application, so no target label is read and the call has no error path.
void get_all_windows(CommandCall& call, CoreEnvironment& environment) {
  call.responder.resolve(Json(environment.platform.window_labels()));
}

// Concerns the application and not one window, so it bypasses for_target and has to reject a
// failure itself.
void available_monitors(CommandCall& call, CoreEnvironment&) {
  auto monitors = call.app.available_monitors();
  if (!monitors) {
    call.responder.reject_text(monitors.error().display());
    return;
  }
  // Created as an array explicitly so that an empty monitor list is still answered as [].
  Json list = Json::array();
  for (const auto& monitor : *monitors) list.push_back(to_json(monitor));
  call.responder.resolve(list);
}

void primary_monitor(CommandCall& call, CoreEnvironment& environment) {
  auto monitor = environment.platform.primary_monitor();
  // The success side is wrapped in Result<Json> so that both sides of the conditional share a
  // type; the unexpected error converts to it.
  reply(call, monitor ? Result<Json>(to_json(*monitor)) : std::unexpected(monitor.error()));
}

// Asks the platform directly, since the cursor belongs to no window; a "label" argument plays no
// part.
void cursor_position(CommandCall& call, CoreEnvironment& environment) {
  auto position = environment.platform.cursor_position();
  reply(call, position ? Result<Json>(to_json(*position)) : std::unexpected(position.error()));
}

// Tests a half-open rectangle: the left and top edges belong to the monitor, the right and bottom
// ones do not. With one monitor at x 0, 1920 wide, and a second starting at x 1920, the point x =
// 1920 lies only in the second. The position is made a double before the size is added, so the sum
// is done in floating point and cannot wrap as an integer.
bool contains(const Monitor& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < double(monitor.position.x) + monitor.size.width &&
         y < double(monitor.position.y) + monitor.size.height;
}

// Kept apart from its handler so that each failure can simply be returned; monitor_from_point then
// replies once with whatever comes out.
Result<Json> monitor_at(const CommandCall& call) {
  // Both coordinates are checked before the monitors are queried, and x comes first, so when both
  // are bad the error is the one for x.
  auto x = required_number(call, "x");
  if (!x) return std::unexpected(x.error());
  auto y = required_number(call, "y");
  if (!y) return std::unexpected(y.error());
  auto monitors = call.app.available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  auto found =
      std::ranges::find_if(*monitors, [&](const Monitor& m) { return contains(m, *x, *y); });
  // A point outside every monitor is not an error: it is answered with an empty Json. Where
  // monitors overlap, the first in the list wins.
  return found == monitors->end() ? Json() : to_json(*found);
}

void monitor_from_point(CommandCall& call, CoreEnvironment&) {
  reply(call, monitor_at(call));
}

// Rejects each call with a text saying why. The command still has a handler and a place in the
// default set, unlike the rows whose handler is null.
void no_activity(CommandCall& call, CoreEnvironment&) {
  call.responder.reject_text(unsupported(call, "windows have no Android activity here"));
}

// The iOS counterpart of no_activity: registered and in the default set, but it always rejects.
void no_scene(CommandCall& call, CoreEnvironment&) {
  call.responder.reject_text(unsupported(call, "windows have no iOS scene here"));
}

void get_all_webviews(CommandCall& call, CoreEnvironment& environment) {
  // Each window holds exactly one webview, which carries the window's label.
  Json list = Json::array();
  // One entry per window, with the same text in both fields: a window labelled "main" gives
  // {"label": "main", "windowLabel": "main"}.
  for (const auto& label : environment.platform.window_labels())
    list.push_back(Json{{"label", label}, {"windowLabel", label}});
  call.responder.resolve(list);
}

// Takes the same path as internal_toggle_maximize: the label is resolved first, the platform does
// the toggling, and success carries no value.
void internal_toggle_devtools(CommandCall& call, CoreEnvironment& environment) {
  for_target(call, [&](const std::string& label) {
    return as_null(environment.platform.toggle_devtools(label));
  });
}

// {command, handler, in the set `default`}
constexpr auto kWindowCommands = std::to_array<CoreCommand>({
    {"activity_name", no_activity, true},
    {"available_monitors", available_monitors, true},
    {"center", nullptr, false},
    {"close", nullptr, false},
    {"create", nullptr, false},
    {"current_monitor", current_monitor, true},
    {"cursor_position", cursor_position, true},
    {"destroy", nullptr, false},
    {"get_all_windows", get_all_windows, true},
    {"hide", nullptr, false},
    {"inner_position", snapshot_field<&WindowSnapshot::inner_position>, true},
    {"inner_size", snapshot_field<&WindowSnapshot::inner_size>, true},
    {"internal_toggle_maximize", internal_toggle_maximize, true},
    {"is_always_on_top", snapshot_field<&WindowSnapshot::always_on_top>, true},
    {"is_closable", snapshot_field<&WindowSnapshot::closable>, true},
    {"is_decorated", snapshot_field<&WindowSnapshot::decorated>, true},
    {"is_enabled", snapshot_field<&WindowSnapshot::enabled>, true},
    {"is_focused", snapshot_field<&WindowSnapshot::focused>, true},
    {"is_fullscreen", snapshot_field<&WindowSnapshot::fullscreen>, true},
    {"is_maximizable", snapshot_field<&WindowSnapshot::maximizable>, true},
    {"is_maximized", snapshot_field<&WindowSnapshot::maximized>, true},
    {"is_minimizable", snapshot_field<&WindowSnapshot::minimizable>, true},
    {"is_minimized", snapshot_field<&WindowSnapshot::minimized>, true},
    {"is_resizable", snapshot_field<&WindowSnapshot::resizable>, true},
    {"is_visible", snapshot_field<&WindowSnapshot::visible>, true},
    {"maximize", nullptr, false},
    {"minimize", nullptr, false},
    {"monitor_from_point", monitor_from_point, true},
    {"outer_position", snapshot_field<&WindowSnapshot::outer_position>, true},
    {"outer_size", snapshot_field<&WindowSnapshot::outer_size>, true},
    {"primary_monitor", primary_monitor, true},
    {"request_user_attention", nullptr, false},
    {"scale_factor", snapshot_field<&WindowSnapshot::scale_factor>, true},
    {"scene_identifier", no_scene, true},
    {"set_always_on_bottom", nullptr, false},
    {"set_always_on_top", nullptr, false},
    {"set_background_color", nullptr, false},
    {"set_badge_count", nullptr, false},
    {"set_badge_label", nullptr, false},
    {"set_closable", nullptr, false},
    {"set_content_protected", nullptr, false},
    {"set_cursor_grab", nullptr, false},
    {"set_cursor_icon", nullptr, false},
    {"set_cursor_position", nullptr, false},
    {"set_cursor_visible", nullptr, false},
    {"set_decorations", nullptr, false},
    {"set_effects", nullptr, false},
    {"set_enabled", nullptr, false},
    {"set_focus", nullptr, false},
    {"set_focusable", nullptr, false},
    {"set_fullscreen", nullptr, false},
    {"set_icon", nullptr, false},
    {"set_ignore_cursor_events", nullptr, false},
    {"set_max_size", nullptr, false},
    {"set_maximizable", nullptr, false},
    {"set_min_size", nullptr, false},
    {"set_minimizable", nullptr, false},
    {"set_overlay_icon", nullptr, false},
    {"set_position", nullptr, false},
    {"set_progress_bar", nullptr, false},
    {"set_resizable", nullptr, false},
    {"set_shadow", nullptr, false},
    {"set_simple_fullscreen", nullptr, false},
    {"set_size", nullptr, false},
    {"set_size_constraints", nullptr, false},
    {"set_skip_taskbar", nullptr, false},
    {"set_theme", nullptr, false},
    {"set_title", nullptr, false},
    {"set_title_bar_style", nullptr, false},
    {"set_visible_on_all_workspaces", nullptr, false},
    {"show", nullptr, false},
    {"start_dragging", nullptr, false},
    {"start_resize_dragging", nullptr, false},
    {"theme", theme, true},
    {"title", snapshot_field<&WindowSnapshot::title>, true},
    {"toggle_maximize", nullptr, false},
    {"unmaximize", nullptr, false},
    {"unminimize", nullptr, false},
});
// Names the same commands as the rows of kWindowCommands marked true, in a different order. The
// two are written out separately, so a command that joins or leaves the default set has to be
// changed in both places.
constexpr auto kWindowDefault = std::to_array<std::string_view>({
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
});

// Uses the row layout of kWindowCommands. Position and size come from the same WindowSnapshot as
// the window queries, because a webview is addressed by its window's label. Rows without a handler
// are marked false.
constexpr auto kWebviewCommands = std::to_array<CoreCommand>({
    {"clear_all_browsing_data", nullptr, false},
    {"create_webview", nullptr, false},
    {"create_webview_window", nullptr, false},
    {"get_all_webviews", get_all_webviews, true},
    {"internal_toggle_devtools", internal_toggle_devtools, true},
    {"print", nullptr, false},
    {"reparent", nullptr, false},
    {"set_webview_auto_resize", nullptr, false},
    {"set_webview_background_color", nullptr, false},
    {"set_webview_focus", nullptr, false},
    {"set_webview_position", nullptr, false},
    {"set_webview_size", nullptr, false},
    {"set_webview_zoom", nullptr, false},
    {"webview_close", nullptr, false},
    {"webview_hide", nullptr, false},
    {"webview_position", snapshot_field<&WindowSnapshot::webview_position>, true},
    {"webview_show", nullptr, false},
    {"webview_size", snapshot_field<&WindowSnapshot::webview_size>, true},
});
// Has to agree with the rows of kWebviewCommands marked true.
constexpr auto kWebviewDefault = std::to_array<std::string_view>({
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
});

}  // namespace

// Pairs the command table with its default set under the plug-in's name. Both arrays are constants
// at namespace scope, so they exist for the whole run of the program.
CorePlugin window_plugin() {
  return {"window", kWindowCommands, kWindowDefault};
}

CorePlugin webview_plugin() {
  return {"webview", kWebviewCommands, kWebviewDefault};
}

}  // namespace kehys::core
