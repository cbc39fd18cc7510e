// The events the framework raises for pages on WebKitGTK: events that must not outlive the
// document that listened for them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "gtk/process.hpp"
#include "kehys/json.hpp"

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

std::function<bool(const Json&)> has(std::string key) {
  return [key](const Json& line) { return line.contains(key); };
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
