// The event plug-in: listening pages are recorded in the hub, and an emitted event goes to each
// listener's window through the platform.
#include "core_arguments.hpp"

namespace kehys::core {

namespace {

Result<std::string> event_name(const CommandCall& call) {
  auto name = args::required_text(call, "event");
  if (!name) return name;
  if (!is_valid_event_name(*name))
    return std::unexpected(args::invalid_argument(
        call, "event",
        "an event name is 1 to 256 letters, digits and the characters `-`, `/`, `:` and `_`"));
  return name;
}

struct Listening {
  std::string event;
  std::string page;
  std::uint64_t handler = 0;
};

Result<Listening> listening(const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto page = args::required_text(call, "page");
  if (!page) return std::unexpected(page.error());
  auto handler = required_unsigned(call, "handler");
  if (!handler) return std::unexpected(handler.error());
  return Listening{std::move(*event), std::move(*page), *handler};
}

void deliver(CoreEnvironment& environment, std::string_view event,
             const std::optional<std::string>& target, const Json& payload,
             const std::string& source) {
  for (const auto& listener : environment.events.listeners(event, target)) {
    environment.platform.deliver_event(listener.window, Json{{"event", event},
                                                             {"page", listener.page},
                                                             {"handler", listener.handler},
                                                             {"payload", payload},
                                                             {"source", source}});
  }
}

Result<Json> emit(const CommandCall& call, CoreEnvironment& environment,
                  const std::optional<std::string>& target) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto payload = optional_value(call, "payload");
  if (!payload) return std::unexpected(payload.error());
  deliver(environment, *event, target, payload->value_or(nullptr), call.window.label());
  return Json();
}

}  // namespace

bool handle_event(std::string_view command, CommandCall& call, CoreEnvironment& environment) {
  if (command == "listen" || command == "unlisten") {
    auto request = listening(call);
    if (!request) {
      call.responder.reject_text(request.error().display());
      return true;
    }
    const auto& label = call.window.label();
    if (command == "listen") {
      environment.events.listen(label, request->page, request->event, request->handler);
      call.responder.resolve(request->handler);
    } else {
      environment.events.unlisten(label, request->page, request->event, request->handler);
      call.responder.resolve(nullptr);
    }
  } else if (command == "emit") {
    reply(call, emit(call, environment, std::nullopt));
  } else if (command == "emit_to") {
    auto target = args::required_text(call, "target");
    if (!target) {
      call.responder.reject_text(target.error().display());
      return true;
    }
    reply(call, emit(call, environment, *target));
  } else {
    return false;
  }
  return true;
}

}  // namespace kehys::core

namespace kehys {

void emit_window_event(CoreEnvironment& environment, const std::string& window,
                       std::string_view event, const Json& payload) {
  core::deliver(environment, event, window, payload, window);
}

}  // namespace kehys
