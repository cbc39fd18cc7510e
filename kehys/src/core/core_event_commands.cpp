// The event plug-in: listening pages are recorded in the hub, and an emitted event goes to each
// listener's window through the platform.
#include <algorithm>
#include <array>

#include "core_arguments.hpp"
#include "kehys/json/json_bytes.hpp"

namespace kehys::core {

namespace {

// Fails with the argument error when `event` is missing, and with its own error when the name
// breaks the rule in is_valid_event_name, so what a page sends reaches the hub only under a
// checked name.
Result<std::string> event_name(const CommandCall& call) {
  auto name = args::required_text(call, "event");
  if (!name) return name;
  if (!is_valid_event_name(*name))
    return std::unexpected(args::invalid_argument(
        call, "event",
        "an event name is 1 to 256 letters, digits and the characters `-`, `/`, `:` and `_`"));
  return name;
}

// What a page states about one listener. The window's label is deliberately absent: the commands
// take it from the call, so a page cannot name another window here.
struct Listening {
  std::string event;
  std::string page;
  std::uint64_t handler = 0;
};

// Shared by listen and unlisten, so both read the same three arguments in the same order; the
// first one that fails is the error reported.
Result<Listening> listening(const CommandCall& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto page = args::required_text(call, "page");
  if (!page) return std::unexpected(page.error());
  auto handler = required_unsigned(call, "handler");
  if (!handler) return std::unexpected(handler.error());
  return Listening{std::move(*event), std::move(*page), *handler};
}

// One record a window, whatever the number of its listeners: the payload is written out once,
// and each window's page API hands it to each of its listeners.
void deliver(CoreEnvironment& environment, std::string_view event,
             const std::optional<std::string>& target, const Json& payload,
             const std::string& source) {
  // The hub's lock is held only while this list is built, not while the platform is called below.
  const auto listeners = environment.events.listeners(event, target);
  // Leaving here saves writing out a payload that nobody would receive.
  if (listeners.empty()) return;
  std::string payload_text;
  write_json(payload_text, payload);
  for (auto first = listeners.begin(); first != listeners.end();) {
    // Finds the end of the run with the same window and page. This relies on the hub listing a
    // window's listeners next to each other: (main, p, 3), (main, p, 7), (side, q, 3) give two
    // records, with handlers [3,7] and [3].
    const auto last = std::find_if(first, listeners.end(), [&](const EventListener& listener) {
      return listener.window != first->window || listener.page != first->page;
    });
    Json handlers = Json::array();
    for (auto it = first; it != last; ++it) handlers.push_back(it->handler);
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw.
    std::string record = Json{
        {"event", event},
        {"page", first->page},
        {"handlers", handlers},
        {"source", source}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    record.pop_back();  // the closing brace: the payload goes last
    // The 12 is the 11 characters of `,"payload":` and the closing brace, so the text grows to its
    // final length in one allocation. The leading comma is right because the object already has
    // members.
    record.reserve(record.size() + payload_text.size() + 12);
    record += R"(,"payload":)";
    record += payload_text;
    record += '}';
    environment.platform.deliver_event(first->window, std::move(record));
    // The run holds at least `first` itself, so each round moves forward and the loop ends.
    first = last;
  }
}

// Without a target the event goes to the listeners of every window, the caller's own included. An
// absent payload is sent as null, and an event that nobody listens to still succeeds.
Result<Json> emit(const CommandCall& call, CoreEnvironment& environment,
                  const std::optional<std::string>& target) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto payload = optional_value(call, "payload");
  if (!payload) return std::unexpected(payload.error());
  deliver(environment, *event, target, payload->value_or(nullptr), call.window.label());
  return Json();
}

void listen_command(CommandCall& call, CoreEnvironment& environment) {
  auto request = listening(call);
  if (!request) {
    call.responder.reject_text(request.error().display());
    return;
  }
  environment.events.listen(call.window.label(), request->page, request->event, request->handler);
  call.responder.resolve(request->handler);
}

void unlisten_command(CommandCall& call, CoreEnvironment& environment) {
  auto request = listening(call);
  if (!request) {
    call.responder.reject_text(request.error().display());
    return;
  }
  // A listener the hub does not know is ignored there, so unlistening twice also resolves.
  environment.events.unlisten(call.window.label(), request->page, request->event, request->handler);
  call.responder.resolve(nullptr);
}

void emit_command(CommandCall& call, CoreEnvironment& environment) {
  reply(call, emit(call, environment, std::nullopt));
}

void emit_to_command(CommandCall& call, CoreEnvironment& environment) {
  // A missing target has to be refused here: passed on as an empty optional it would turn the call
  // into an emit to all windows.
  auto target = args::required_text(call, "target");
  if (!target) {
    call.responder.reject_text(target.error().display());
    return;
  }
  reply(call, emit(call, environment, *target));
}

// {command, handler, in the set `default`}
constexpr auto kEventCommands = std::to_array<CoreCommand>({
    {"emit", emit_command, true},
    {"emit_to", emit_to_command, true},
    {"listen", listen_command, true},
    {"unlisten", unlisten_command, true},
});
constexpr auto kEventDefault =
    std::to_array<std::string_view>({"listen", "unlisten", "emit", "emit_to"});

}  // namespace

CorePlugin event_plugin() {
  return {"event", kEventCommands, kEventDefault};
}

}  // namespace kehys::core

namespace kehys {

// For events raised by the application itself: the window is both the target and the stated
// source. It goes past event_name, so the form of the name is up to the caller.
void emit_window_event(CoreEnvironment& environment, const std::string& window,
                       std::string_view event, const Json& payload) {
  core::deliver(environment, event, window, payload, window);
}

}  // namespace kehys
