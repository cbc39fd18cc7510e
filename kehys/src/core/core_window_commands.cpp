// The window and webview plug-ins: queries about any window of the application (the calling one
// unless a "label" names another), its monitors, the cursor, and the two toggles.
#include <algorithm>
#include <functional>
#include <map>

#include "core_arguments.hpp"

namespace kehys::core {

namespace {

using Query = std::function<Json(const WindowSnapshot&)>;

const std::map<std::string_view, Query>& snapshot_queries() {
  static const std::map<std::string_view, Query> queries = {
      {"title", [](const WindowSnapshot& s) { return Json(s.title); }},
      {"scale_factor", [](const WindowSnapshot& s) { return Json(s.scale_factor); }},
      {"inner_position", [](const WindowSnapshot& s) { return to_json(s.inner_position); }},
      {"outer_position", [](const WindowSnapshot& s) { return to_json(s.outer_position); }},
      {"inner_size", [](const WindowSnapshot& s) { return to_json(s.inner_size); }},
      {"outer_size", [](const WindowSnapshot& s) { return to_json(s.outer_size); }},
      {"is_fullscreen", [](const WindowSnapshot& s) { return Json(s.fullscreen); }},
      {"is_minimized", [](const WindowSnapshot& s) { return Json(s.minimized); }},
      {"is_maximized", [](const WindowSnapshot& s) { return Json(s.maximized); }},
      {"is_focused", [](const WindowSnapshot& s) { return Json(s.focused); }},
      {"is_decorated", [](const WindowSnapshot& s) { return Json(s.decorated); }},
      {"is_resizable", [](const WindowSnapshot& s) { return Json(s.resizable); }},
      {"is_maximizable", [](const WindowSnapshot& s) { return Json(s.maximizable); }},
      {"is_minimizable", [](const WindowSnapshot& s) { return Json(s.minimizable); }},
      {"is_closable", [](const WindowSnapshot& s) { return Json(s.closable); }},
      {"is_visible", [](const WindowSnapshot& s) { return Json(s.visible); }},
      {"is_enabled", [](const WindowSnapshot& s) { return Json(s.enabled); }},
      {"is_always_on_top", [](const WindowSnapshot& s) { return Json(s.always_on_top); }},
      {"theme", [](const WindowSnapshot& s) { return Json(s.dark_theme ? "dark" : "light"); }},
  };
  return queries;
}

Result<Json> snapshot_query(const Query& query, const std::string& label,
                            CoreEnvironment& environment) {
  auto state = environment.platform.window_state(label);
  if (!state) return std::unexpected(state.error());
  return query(*state);
}

bool contains(const Monitor& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < double(monitor.position.x) + monitor.size.width &&
         y < double(monitor.position.y) + monitor.size.height;
}

Result<Json> monitor_from_point(const CommandCall& call) {
  auto x = required_number(call, "x");
  if (!x) return std::unexpected(x.error());
  auto y = required_number(call, "y");
  if (!y) return std::unexpected(y.error());
  auto monitors = call.app.available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  auto found =
      std::ranges::find_if(*monitors, [&](const Monitor& m) { return contains(m, *x, *y); });
  return found == monitors->end() ? Json() : to_json(*found);
}

Result<Json> current_monitor(const std::string& label, const CommandCall& call) {
  auto window = call.app.get_window(label);
  if (!window) return std::unexpected(Error("window `" + label + "` not found"));
  auto monitor = window->current_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  return to_json(*monitor);
}

template <class Outcome>
Result<Json> as_null(Outcome result) {
  if (!result) return std::unexpected(result.error());
  return Json();
}

}  // namespace

bool handle_window(std::string_view command, CommandCall& call, CoreEnvironment& environment) {
  auto& platform = environment.platform;
  if (command == "get_all_windows") {
    call.responder.resolve(Json(platform.window_labels()));
    return true;
  }
  if (command == "available_monitors" || command == "primary_monitor" ||
      command == "cursor_position") {
    if (command == "available_monitors") {
      auto monitors = call.app.available_monitors();
      if (!monitors) {
        call.responder.reject_text(monitors.error().display());
        return true;
      }
      Json list = Json::array();
      for (const auto& monitor : *monitors) list.push_back(to_json(monitor));
      call.responder.resolve(list);
    } else if (command == "primary_monitor") {
      auto monitor = platform.primary_monitor();
      reply(call, monitor ? Result<Json>(to_json(*monitor)) : std::unexpected(monitor.error()));
    } else {
      auto position = platform.cursor_position();
      reply(call, position ? Result<Json>(to_json(*position)) : std::unexpected(position.error()));
    }
    return true;
  }
  if (command == "monitor_from_point") {
    reply(call, monitor_from_point(call));
    return true;
  }
  if (command == "activity_name") {
    call.responder.reject_text(unsupported(call, "windows have no Android activity here"));
    return true;
  }
  if (command == "scene_identifier") {
    call.responder.reject_text(unsupported(call, "windows have no iOS scene here"));
    return true;
  }
  const auto& queries = snapshot_queries();
  auto query = queries.find(command);
  if (query == queries.end() && command != "current_monitor" &&
      command != "internal_toggle_maximize")
    return false;
  auto label = target_label(call);
  if (!label) {
    call.responder.reject_text(label.error().display());
  } else if (command == "current_monitor") {
    reply(call, current_monitor(*label, call));
  } else if (command == "internal_toggle_maximize") {
    reply(call, as_null(platform.toggle_maximize(*label)));
  } else {
    reply(call, snapshot_query(query->second, *label, environment));
  }
  return true;
}

bool handle_webview(std::string_view command, CommandCall& call, CoreEnvironment& environment) {
  auto& platform = environment.platform;
  if (command == "get_all_webviews") {
    // Each window holds exactly one webview, which carries the window's label.
    Json list = Json::array();
    for (const auto& label : platform.window_labels())
      list.push_back(Json{{"label", label}, {"windowLabel", label}});
    call.responder.resolve(list);
    return true;
  }
  if (command != "webview_position" && command != "webview_size" &&
      command != "internal_toggle_devtools")
    return false;
  auto label = target_label(call);
  if (!label) {
    call.responder.reject_text(label.error().display());
  } else if (command == "internal_toggle_devtools") {
    reply(call, as_null(platform.toggle_devtools(*label)));
  } else {
    auto state = platform.window_state(*label);
    if (!state) {
      call.responder.reject_text(state.error().display());
    } else {
      call.responder.resolve(command == "webview_size" ? to_json(state->webview_size)
                                                       : to_json(state->webview_position));
    }
  }
  return true;
}

}  // namespace kehys::core
