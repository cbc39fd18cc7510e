// The events the framework raises for pages on WebKitGTK: another program's file dragged over a
// kehys window and dropped, as the user does it; and events that must not outlive the document
// that listened for them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/virtual_display.hpp"
#include "gtk/process.hpp"
#include "kehys/json/json.hpp"

namespace {

using kehys::Json;
using std::chrono::seconds;

// The JSON lines a probe printed so far.
std::vector<Json> lines_of(const std::filesystem::path& out) {
  std::vector<Json> lines;
  std::istringstream text(e2e::read_file(out));
  for (std::string line; std::getline(text, line);) {
    auto parsed = Json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  return lines;
}

std::optional<Json> wait_for_line(const std::filesystem::path& out,
                                  const std::function<bool(const Json&)>& wanted, seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    for (const auto& line : lines_of(out))
      if (wanted(line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool is_event(const Json& line, std::string_view name) {
  return line.value("event", "") == "kehys://" + std::string(name);
}

std::function<bool(const Json&)> has(std::string key) {
  return [key](const Json& line) { return line.contains(key); };
}

// Presses at the first point ("x y"), moves through the others and releases at the last.
void drag(std::initializer_list<std::string_view> points) {
  std::string command = "xdotool";
  bool first = true;
  for (auto point : points) {
    command += " mousemove " + std::string(point) + " sleep 0.2";
    if (first) command += " mousedown 1 sleep 0.2";
    first = false;
  }
  e2e::shell(command + " mouseup 1 sleep 0.3");
}

TEST(GtkDragDrop, DroppedFileReachesThePageAsAnEventAndThePageStays) {
  e2e::TempDir temp;
  // A display of its own: the drag moves the real pointer, and windows of tests running beside
  // this one must not lie under it.
  e2e::VirtualDisplay display(temp.path());
  ASSERT_TRUE(display.ready());
  const auto file = temp.path() / "dropped file.txt";
  std::ofstream(file) << "dropped";
  const auto out = temp.path() / "probe.out";
  // At scale 2 the widget speaks half the pointer's pixels: positions must come back doubled.
  e2e::Background probe({"env", "GDK_SCALE=2", EVENTS_PROBE_APP, "drop.html"}, out,
                        temp.path() / "probe.err", temp.path() / "profile");
  auto ready = wait_for_line(out, has("ready"), seconds(60));
  ASSERT_TRUE(ready) << e2e::read_file(out) << e2e::read_file(temp.path() / "probe.err");
  e2e::Background source({DRAG_SOURCE, "1000", "0", file.string(), "https://example.test/link"},
                         temp.path() / "source.out", temp.path() / "source.err");
  ASSERT_TRUE(e2e::find_window(source.pid(), "drag source", seconds(30)));
  ASSERT_TRUE(e2e::find_window(probe.pid(), "events probe", seconds(30)));
  const int left = (*ready)["ready"]["x"], top = (*ready)["ready"]["y"];  // of the webview

  // Dropped at (420, 260).
  drag({"1075 75", "1060 80", "700 150", "400 240", "410 250", "420 260"});
  auto dropped = wait_for_line(
      out,
      [](const Json& l) {
        return is_event(l, "drag-drop") || l.value("navigation", "").starts_with("file:");
      },
      seconds(20));
  ASSERT_TRUE(dropped) << e2e::read_file(out);
  ASSERT_TRUE(is_event(*dropped, "drag-drop")) << "the window navigated: " << dropped->dump();
  EXPECT_EQ((*dropped)["payload"], (Json{{"paths", {file.string()}},
                                         {"position", {{"x", 420 - left}, {"y", 260 - top}}}}));

  // Then over the page and back out, released on the source: no drop.
  drag({"1075 75", "1060 80", "700 150", "300 200", "320 220", "340 240", "700 150", "1075 75"});
  const auto leave = [](const Json& l) { return is_event(l, "drag-leave"); };
  ASSERT_TRUE(wait_for_line(out, leave, seconds(20))) << e2e::read_file(out);

  // The page that got the drop is still shown, and it saw each step once, with no leave before
  // the drop.
  e2e::shell("xdotool mousemove 100 100 click 1");
  auto clicked = wait_for_line(out, has("clicked"), seconds(20));
  ASSERT_TRUE(clicked) << e2e::read_file(out);
  EXPECT_EQ((*clicked)["marker"], "the first document");
  EXPECT_EQ((*clicked)["href"], "kehys://localhost/drop.html");

  std::vector<std::string> steps;
  std::vector<Json> enters;
  for (const auto& line : lines_of(out)) {
    if (!line.contains("event")) continue;
    std::string step = line["event"].get<std::string>().substr(std::string("kehys://").size());
    if (step == "drag-enter") enters.push_back(line["payload"]);
    if (step == "drag-leave") {
      EXPECT_EQ(line["payload"], nullptr);
    } else if (step == "drag-over") {
      EXPECT_TRUE(line["payload"]["position"]["x"].is_number());
    }
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"drag-enter", "drag-over", "drag-drop", "drag-enter",
                                             "drag-over", "drag-leave"}));
  ASSERT_EQ(enters.size(), 2u);
  for (const auto& enter : enters) {
    EXPECT_EQ(enter["paths"], Json::array({file.string()}));
    EXPECT_TRUE(enter["position"]["y"].is_number());
  }
  for (const auto& line : lines_of(out)) {
    if (line.contains("navigation")) {
      EXPECT_EQ(line["navigation"], "kehys://localhost/drop.html");
    }
  }
}

TEST(GtkPageEvents, ALaterDocumentGetsNoneOfTheEventsAnEarlierOneListenedFor) {
  e2e::TempDir temp;
  const auto out = temp.path() / "probe.out";
  e2e::Background probe({EVENTS_PROBE_APP, "listener.html"}, out, temp.path() / "probe.err",
                        temp.path() / "profile");
  auto report = wait_for_line(out, has("later"), seconds(60));
  ASSERT_TRUE(report) << e2e::read_file(out) << e2e::read_file(temp.path() / "probe.err");
  EXPECT_EQ((*report)["later"], "/later.html");
  EXPECT_EQ((*report)["seen"], Json::array());
}

}  // namespace
