// The core plug-ins' tables, the dispatcher over them, the application plug-in, window and
// webview queries, and the plug-ins this platform does not offer.
#include "kehys/core/core_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "core_harness.hpp"

namespace kehys {
namespace {

// Checks the core plug-ins from two sides: first their static tables, then the commands
// themselves, sent through core_test::Harness and the dispatcher. A command key has the form
// `plugin:<name>|<command>`; the dispatcher takes it only when its row has a handler, and an
// unsupported command is still taken, with an error text as its answer. The window and webview
// tests script the harness first, snapshots and the primary monitor in h.platform, the monitor
// list in h.backend, and then compare the JSON of the replies. A command acts on the calling
// window unless its `label` argument names another.
TEST(CoreCatalogue, EachTableIsInByteOrderAndAgreesWithItsDefaultSet) {
  for (const CorePlugin& plugin : core_plugins()) {
    SCOPED_TRACE(plugin.name);
    // Strictly ascending: byte order, and each command once (the dispatcher searches by halves).
    auto unordered = std::ranges::adjacent_find(plugin.commands, std::ranges::greater_equal{},
                                                &CoreCommand::name);
    // The names are streamed only when the check fails, so `unordered` is not dereferenced while
    // it equals end(). On failure adjacent_find points at the first of the two rows, which makes
    // std::next valid.
    EXPECT_TRUE(unordered == plugin.commands.end())
        << unordered->name << " is not before " << std::next(unordered)->name;

    // Collected in table order, which the check above requires to be ascending. That is why only
    // the other list needs sorting before the two are compared.
    std::vector<std::string_view> marked;
    for (const CoreCommand& row : plugin.commands) {
      if (!row.in_default_set) continue;
      marked.push_back(row.name);
      // A row in the default set without a handler would promise a command that the dispatcher
      // then declines to take.
      EXPECT_NE(row.handler, nullptr) << row.name << " is in the set `default` without a handler";
    }
    // A copy, because sorting must not touch the plug-in's own list, whose order is free.
    std::vector<std::string_view> listed(plugin.default_set.begin(), plugin.default_set.end());
    std::ranges::sort(listed);
    // The same names, each once: a name listed twice or marked but not listed differs here.
    EXPECT_EQ(listed, marked);
  }
}

// Sends every body to every row of every table. A row with a handler must take the call and reply
// even if the arguments make no sense; a row without one must leave the call alone.
TEST(CoreDispatch, TakesExactlyTheRowsWithAHandlerAndTheyReplyWhateverTheBody) {
  // Named arguments that are empty, null, a list, a bare string or raw bytes, and last an object
  // whose known keys carry values of the wrong type or range.
  const std::vector<std::variant<Json, RawBody>> bodies = {
      Json::object(),
      Json(nullptr),
      Json::array({1, 2}),
      Json("label"),
      RawBody{0x89, 'P', 'N', 'G'},
      Json{{"label", 7}, {"rid", -1}, {"path", {1}}, {"paths", "a"}, {"x", "1"}, {"event", ""}},
  };
  core_test::Harness h;
  for (const CorePlugin& plugin : core_plugins()) {
    for (const CoreCommand& row : plugin.commands) {
      // Built from the table itself, so a newly added command is covered here without a change to
      // the test.
      const std::string key = "plugin:" + std::string(plugin.name) + "|" + std::string(row.name);
      for (const auto& body : bodies) {
        auto reply = h.call_body(key, body);
        EXPECT_EQ(reply.handled, row.handler != nullptr) << key;
        // Taken: answered before returning. Not taken: untouched, so the caller says "not found".
        EXPECT_EQ(reply.replied_in_call, reply.handled) << key;
      }
    }
  }
}

TEST(CoreDispatch, OnlyKnownCoreKeysAreTaken) {
  core_test::Harness h;
  // Each key misses in its own way: no `plugin:` prefix, no bar, an unknown plug-in, a window
  // command that is not served, a capital letter in the plug-in name, a second bar, and an app
  // command that is not served.
  for (auto key : {"desktop_login", "plugin:window", "plugin:nope|title", "plugin:window|set_title",
                   "plugin:Window|title", "plugin:window|title|x", "plugin:app|app_hide"}) {
    EXPECT_FALSE(h.call(key).handled) << key;
  }
}

TEST(CoreApp, ReportsTheApplicationAndTheFramework) {
  core_test::Harness h;
  EXPECT_EQ(h.call("plugin:app|name").value, "Example");
  // The harness sets SemVer{1, 2, 3} with its last two members empty, and these add nothing to the
  // text.
  EXPECT_EQ(h.call("plugin:app|version").value, "1.2.3");
  EXPECT_EQ(h.call("plugin:app|identifier").value, "app.example.test");
  // Compared with the constant, not a literal, so a new framework version does not break the test.
  EXPECT_EQ(h.call("plugin:app|kehys_version").value, std::string(kFrameworkVersion));
  EXPECT_EQ(h.call("plugin:app|bundle_type").value, nullptr);
  EXPECT_EQ(h.call("plugin:app|supports_multiple_windows").value, true);
}

TEST(CoreUnsupported, MenusTrayAndMobileQueriesAnswerWithAPlainText) {
  core_test::Harness h;
  const std::vector<std::string> keys = {"plugin:menu|new",
                                         "plugin:menu|append",
                                         "plugin:menu|set_as_windows_menu_for_nsapp",
                                         "plugin:menu|text",
                                         "plugin:tray|new",
                                         "plugin:tray|set_icon_with_as_template",
                                         "plugin:tray|get_by_id",
                                         "plugin:window|activity_name",
                                         "plugin:window|scene_identifier",
                                         "plugin:app|register_listener",
                                         "plugin:app|remove_listener"};
  for (const auto& key : keys) {
    auto reply = h.call(key, {{"rid", 1}});
    // An unsupported command counts as handled: it has a row and a handler whose answer is the
    // refusal. This keeps it apart from an unknown key, which is left to the caller.
    ASSERT_TRUE(reply.handled) << key;
    EXPECT_FALSE(reply.ok) << key;
    // rfind with position 0 matches only at the start, so this is a prefix test and the text may
    // go on after it.
    EXPECT_EQ(reply.text().rfind("command `" + key + "` is not supported on this platform", 0), 0u)
        << reply.text();
  }
}

TEST(CoreWindow, QueriesAnswerForTheCallingWindowOrTheNamedOne) {
  core_test::Harness h;
  // The harness has already put both windows in the map. References into a std::map stay valid
  // when other entries are looked up or added, so `main` is still good after `projection` is
  // fetched.
  auto& main = h.platform.windows["main"];
  main.title = "Main";
  main.inner_size = {1600, 1200};
  main.outer_position = {-10, 20};
  main.scale_factor = 2;
  main.maximized = true;
  main.dark_theme = true;
  auto& projection = h.platform.windows["projection"];
  projection.title = "Screen";
  projection.visible = false;

  EXPECT_EQ(h.call("plugin:window|title").value, "Main");
  EXPECT_EQ(h.call("plugin:window|title", {{"label", "projection"}}).value, "Screen");
  // A null label counts as no label: the answer is for the caller, which is `projection` in this
  // call.
  EXPECT_EQ(h.call("plugin:window|title", {{"label", nullptr}}, "projection").value, "Screen");
  EXPECT_EQ(h.call("plugin:window|inner_size").value, (Json{{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(h.call("plugin:window|outer_position").value, (Json{{"x", -10}, {"y", 20}}));
  EXPECT_EQ(h.call("plugin:window|scale_factor").value, 2.0);
  EXPECT_EQ(h.call("plugin:window|is_maximized").value, true);
  EXPECT_EQ(h.call("plugin:window|is_visible", {{"label", "projection"}}).value, false);
  EXPECT_EQ(h.call("plugin:window|theme").value, "dark");
  // Two plain strings in braces make a JSON array, not a key with its value. The labels come in
  // the order of the platform's std::map.
  EXPECT_EQ(h.call("plugin:window|get_all_windows").value, (Json{"main", "projection"}));

  EXPECT_TRUE(h.call("plugin:window|internal_toggle_maximize", {{"label", "projection"}}).ok);
  // The platform records the label it was given, which proves that the named window was toggled
  // and not the calling one.
  EXPECT_EQ(h.platform.toggled_maximize, std::vector<std::string>{"projection"});

  auto unknown = h.call("plugin:window|inner_size", {{"label", "other"}});
  EXPECT_FALSE(unknown.ok);
  // The text made by FakePlatform::window_state arrives unchanged as the reply's value.
  EXPECT_EQ(unknown.value, "window `other` not found");
  auto wrong = h.call("plugin:window|is_focused", {{"label", 3}});
  EXPECT_NE(wrong.text().find("invalid argument `label` for command `plugin:window|is_focused`"),
            std::string::npos);
}

TEST(CoreWindow, MonitorsAndTheCursor) {
  core_test::Harness h;
  // The two monitors share an edge: Left covers x from 0 up to 1920, and the second, which has no
  // name, starts at 1920.
  Monitor left{"Left", {0, 0}, {1920, 1080}, 1.0};
  Monitor right{std::nullopt, {1920, 0}, {1920, 1080}, 1.0};
  h.backend->set_monitors({left, right});
  // Only `projection` gets a current monitor, so the same query from `main` below answers null.
  h.backend->set_current_monitor("projection", right);

  auto list = h.call("plugin:window|available_monitors").value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], Json::parse(R"({"name":"Left","position":{"x":0,"y":0},
      "size":{"width":1920,"height":1080},"scaleFactor":1.0})"));
  EXPECT_EQ(list[1]["name"], nullptr);
  EXPECT_EQ(
      h.call("plugin:window|current_monitor", {{"label", "projection"}}).value["position"]["x"],
      1920);
  EXPECT_EQ(h.call("plugin:window|current_monitor").value, nullptr);
  EXPECT_EQ(h.call("plugin:window|primary_monitor").value, nullptr);
  // The primary monitor comes from the platform, not from the backend's list, so it stays null
  // until it is set here.
  h.platform.primary = left;
  EXPECT_EQ(h.call("plugin:window|primary_monitor").value["name"], "Left");

  // x = 1920 lies on the shared edge and belongs to the right monitor: the left edge is inside,
  // the right edge is outside. The fractional y shows that coordinates need not be whole.
  EXPECT_EQ(
      h.call("plugin:window|monitor_from_point", {{"x", 1920}, {"y", 5.5}}).value["position"]["x"],
      1920);
  EXPECT_EQ(h.call("plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 0}}).value["name"],
            "Left");
  // 1920 + 1920 = 3840 is the first x past the right monitor, so no monitor holds the point. That
  // is a null answer, not an error.
  EXPECT_EQ(h.call("plugin:window|monitor_from_point", {{"x", 3840}, {"y", 0}}).value, nullptr);
  auto bad = h.call("plugin:window|monitor_from_point", {{"x", "1"}, {"y", 0}});
  EXPECT_NE(bad.text().find("invalid argument `x` for command `plugin:window|monitor_from_point`"),
            std::string::npos);
  EXPECT_EQ(h.call("plugin:window|cursor_position").value, (Json{{"x", 5}, {"y", 6}}));

  // The backend's own failure text becomes the reply's value without any added words.
  h.backend->set_failures({.available_monitors = "no display"});
  EXPECT_EQ(h.call("plugin:window|available_monitors").value, "no display");
}

TEST(CoreWebview, ListsWebviewsAndAnswersTheirGeometry) {
  core_test::Harness h;
  h.platform.windows["main"].webview_position = {0, 0};
  h.platform.windows["main"].webview_size = {800, 600};
  // Each window reports one webview that carries the window's own label.
  EXPECT_EQ(h.call("plugin:webview|get_all_webviews").value,
            Json::parse(R"([{"label":"main","windowLabel":"main"},
                            {"label":"projection","windowLabel":"projection"}])"));
  EXPECT_EQ(h.call("plugin:webview|webview_size").value, (Json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(h.call("plugin:webview|webview_position").value, (Json{{"x", 0}, {"y", 0}}));
  EXPECT_TRUE(h.call("plugin:webview|internal_toggle_devtools").ok);
  EXPECT_EQ(h.platform.toggled_devtools, std::vector<std::string>{"main"});
  // A webview is looked up by its window's label, so the error speaks of a window.
  EXPECT_EQ(h.call("plugin:webview|webview_size", {{"label", "gone"}}).value,
            "window `gone` not found");
}

}  // namespace
}  // namespace kehys
