// The event channel: listeners per window and page instance, and delivery of emitted events.
#include <gtest/gtest.h>

#include "core_harness.hpp"

namespace kehys {
namespace {

// Tests event delivery at two levels: EventHub alone, then the event commands and
// emit_window_event through the harness. The hub keeps listeners by window, page instance and
// event name, and a listen from a new page instance drops what the window's earlier page had
// registered. Emitting looks the listeners up in the hub and hands the platform one JSON record
// per listening window, with all its handler ids together. FakePlatform stores these records in
// `delivered`, which the tests read and clear between steps.
TEST(EventHub, ListenersByWindowAndANewPageForgetsTheOldOnes) {
  EventHub hub;
  hub.listen("main", "p1", "ping", 1);
  hub.listen("main", "p1", "ping", 1);  // twice is once
  hub.listen("main", "p1", "ping", 2);
  hub.listen("projection", "q1", "ping", 1);
  // Four calls leave three listeners, because the repeated one is not added again: handlers 1 and
  // 2 in `main` and handler 1 in `projection`. The same id in two windows counts as two listeners.
  EXPECT_EQ(hub.listeners("ping").size(), 3u);
  EXPECT_EQ(hub.listeners("ping", "projection"),
            (std::vector<EventListener>{{"projection", "q1", 1}}));
  EXPECT_TRUE(hub.listeners("pong").empty());

  hub.unlisten("main", "stale", "ping", 2);  // another page's unlisten changes nothing
  hub.unlisten("main", "p1", "ping", 2);
  // Handler 1 of the same page and event is still there: unlisten takes away one handler, not all
  // that the page has for the event.
  EXPECT_EQ(hub.listeners("ping", "main"), (std::vector<EventListener>{{"main", "p1", 1}}));

  hub.listen("main", "p2", "other", 7);  // the page in "main" was reloaded
  EXPECT_TRUE(hub.listeners("ping", "main").empty());
  // Only p2's handler is left. Handlers of the page before it would otherwise be called in a
  // document that does not know them.
  EXPECT_EQ(hub.listeners("other"), (std::vector<EventListener>{{"main", "p2", 7}}));
}

// Reusing the instance name p1 matters here. A new name would clear the old listeners by itself,
// so only the same name can show that forget does the work.
TEST(EventHub, ForgettingAWindowDropsItsListenersEvenForTheSamePageInstance) {
  EventHub hub;
  hub.listen("main", "p1", "ping", 1);
  hub.listen("main", "p1", "pong", 2);
  hub.listen("projection", "q1", "ping", 1);
  hub.forget("main");
  // Forgetting a window that has no listeners is allowed and changes nothing.
  hub.forget("nowhere");
  EXPECT_EQ(hub.listeners("ping"), (std::vector<EventListener>{{"projection", "q1", 1}}));
  EXPECT_TRUE(hub.listeners("pong").empty());

  // A page that listens afterwards starts from nothing, whatever instance it names.
  hub.listen("main", "p1", "ping", 3);
  // Handler 1 from before the forget must not come back beside handler 3.
  EXPECT_EQ(hub.listeners("ping", "main"), (std::vector<EventListener>{{"main", "p1", 3}}));
  EXPECT_TRUE(hub.listeners("pong", "main").empty());
}

TEST(EventHub, EventNames) {
  // Letters of both cases, digits, colon, slash, hyphen and underscore are all accepted.
  for (auto name : {"ping", "app:ready", "a/b-c_d", "X9"})
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  // Refused are an empty name, a space, a letter outside ASCII, a dot and a quotation mark.
  for (auto name : {"", "has space", "ä", "a.b", "x\""})
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  // Each character here is allowed, so the refusal can only come from the length: 257 is too long.
  EXPECT_FALSE(is_valid_event_name(std::string(257, 'a')));
}

TEST(CoreEventCommands, EmitReachesEveryListeningWindowAndEmitToOnlyItsTarget) {
  core_test::Harness h;
  // listen answers with the handler id it was given.
  EXPECT_EQ(
      h.call("plugin:event|listen", {{"event", "ping"}, {"page", "pm"}, {"handler", 3}}).value, 3);
  EXPECT_TRUE(h.call("plugin:event|listen", {{"event", "ping"}, {"page", "pp"}, {"handler", 1}},
                     "projection")
                  .ok);

  EXPECT_TRUE(
      h.call("plugin:event|listen", {{"event", "ping"}, {"page", "pm"}, {"handler", 5}}).ok);

  // One record a window, naming each of its listeners: the payload goes once per window.
  auto emitted = h.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}});
  ASSERT_TRUE(emitted.ok) << emitted.text();
  ASSERT_EQ(h.platform.delivered.size(), 2u);
  EXPECT_EQ(h.platform.delivered[0].first, "main");
  // Handlers 3 and 5 were registered by separate calls from the same page, and share one record in
  // the order they were added.
  EXPECT_EQ(h.platform.delivered[0].second["handlers"], (Json{3, 5}));
  EXPECT_EQ(h.platform.delivered[1].first, "projection");
  // `source` is the window that emitted, not the one that receives. Comparing parsed JSON leaves
  // the order of the keys free.
  EXPECT_EQ(
      h.platform.delivered[1].second,
      Json::parse(
          R"({"event":"ping","page":"pp","handlers":[1],"source":"main","payload":{"n":1}})"));

  // Cleared so that the counts and indexes below cover only the next command.
  h.platform.delivered.clear();
  // `projection` listens to `ping` as well, yet gets no record, since only the target window is
  // served.
  EXPECT_TRUE(
      h.call("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}}, "projection").ok);
  ASSERT_EQ(h.platform.delivered.size(), 1u);
  EXPECT_EQ(h.platform.delivered[0].first, "main");
  // An event sent without a payload reads as null.
  EXPECT_EQ(h.platform.delivered[0].second["payload"], nullptr);
  EXPECT_EQ(h.platform.delivered[0].second["source"], "projection");

  h.platform.delivered.clear();
  EXPECT_TRUE(
      h.call("plugin:event|unlisten", {{"event", "ping"}, {"page", "pm"}, {"handler", 3}}).ok);
  EXPECT_TRUE(
      h.call("plugin:event|unlisten", {{"event", "ping"}, {"page", "pm"}, {"handler", 5}}).ok);
  EXPECT_TRUE(h.call("plugin:event|emit_to", {{"target", "main"}, {"event", "ping"}}).ok);
  // A target that does not exist is no error for the sender: the call succeeds and nothing is
  // delivered.
  EXPECT_TRUE(h.call("plugin:event|emit_to", {{"target", "nowhere"}, {"event", "ping"}}).ok);
  EXPECT_TRUE(h.platform.delivered.empty());
}

TEST(CoreEventCommands, FrameworkEventsReachTheListenersOfTheirWindowOnly) {
  core_test::Harness h;
  // Both windows register the same event, page name and handler id, so the window label is the
  // only thing that can keep their listeners apart.
  for (const char* window : {"main", "projection"})
    ASSERT_TRUE(h.call("plugin:event|listen",
                       {{"event", "kehys://drag-drop"}, {"page", "p"}, {"handler", 2}}, window)
                    .ok);
  const Json payload = {{"paths", {"/tmp/a b.txt"}}, {"position", {{"x", 4}, {"y", 6}}}};
  // Raised directly by the framework, not by a command from a page, so the window itself stands as
  // the `source` of the record.
  emit_window_event(h.environment, "projection", "kehys://drag-drop", payload);
  emit_window_event(h.environment, "projection", "kehys://drag-leave", nullptr);  // nobody listens
  // One record for two events and two listening windows: `main` is not told of a drop on
  // `projection`, and the second event has no listener at all.
  ASSERT_EQ(h.platform.delivered.size(), 1u);
  EXPECT_EQ(h.platform.delivered[0].first, "projection");
  EXPECT_EQ(h.platform.delivered[0].second, (Json{{"event", "kehys://drag-drop"},
                                                  {"page", "p"},
                                                  {"handlers", {2}},
                                                  {"source", "projection"},
                                                  {"payload", payload}}));
}

TEST(CoreEventCommands, BadArgumentsGetTextsNamingCommandAndKey) {
  core_test::Harness h;
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  };
  // Each expected text is a fragment of the reply. The rows cover a malformed name, missing keys,
  // a negative handler id, a value of the wrong type, and arguments that are a list and not an
  // object.
  const Case cases[] = {
      {"plugin:event|listen",
       {{"event", "bad name"}, {"page", "p"}, {"handler", 1}},
       "invalid argument `event` for command `plugin:event|listen`: an event name is"},
      {"plugin:event|listen",
       {{"event", "ok"}, {"handler", 1}},
       "`page` for command `plugin:event|listen`: the key is missing"},
      {"plugin:event|unlisten", {{"event", "ok"}, {"page", "p"}, {"handler", -1}}, "`handler`"},
      {"plugin:event|emit",
       {{"event", 5}},
       "invalid argument `event` for command `plugin:event|emit`"},
      {"plugin:event|emit_to",
       {{"event", "ok"}},
       "`target` for command `plugin:event|emit_to`: the key is missing"},
      {"plugin:event|emit", Json::array({1}), "expected an object of named arguments"},
  };
  for (const auto& c : cases) {
    auto reply = h.call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text().find(c.expected), std::string::npos) << reply.text();
  }
  // Event commands read named arguments, so a raw byte body is refused with a text that says so.
  auto raw = h.call_body("plugin:event|emit", RawBody{1, 2});
  EXPECT_FALSE(raw.ok);
  EXPECT_NE(raw.text().find("raw byte body"), std::string::npos) << raw.text();
  EXPECT_TRUE(h.platform.delivered.empty());
}

}  // namespace
}  // namespace kehys
