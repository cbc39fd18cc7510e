// Hostile pages in the real shell (access check, bridge, command handler, asset scheme): foreign
// and look-alike origins, forged origin fields, cross-origin frames in a local and in a service
// page, and local-scheme paths that try to climb out. None reaches a command or a file outside
// the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "hostile/hostile_run.hpp"

namespace {

using hostile::run_app;
using kehys::Json;

bool refused(const Json& outcome) {
  return outcome.is_object() && outcome.contains("rejected") && outcome["rejected"].is_string() &&
         outcome["rejected"].get<std::string>().find("not allowed") != std::string::npos;
}

TEST(HostilePages, ForeignAndLookAlikeOriginsReachNoCommand) {
  hostile::Site site;
  struct Case {
    const char* name;
    std::string start;
    std::string reporter;  // the page's host
  };
  // The app's service origin is http://app.peltovarine.test, its development origin
  // https://dev.peltovarine.test.
  const std::vector<Case> cases = {
      {"a foreign origin", "http://evil.test/hostile.html", "evil.test"},
      {"the service host under another domain",
       "http://app.peltovarine.test.evil.test/hostile.html", "app.peltovarine.test.evil.test"},
      {"the service host as user information", "http://app.peltovarine.test@evil.test/hostile.html",
       "evil.test"},
      {"the service host on another port", "http://app.peltovarine.test:8080/hostile.html",
       "app.peltovarine.test:8080"},
      {"the development host over http", "http://dev.peltovarine.test/hostile.html",
       "dev.peltovarine.test"},
      {"a look-alike suffix", "http://app.peltovarine.testx/hostile.html", "app.peltovarine.testx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Json> reports;
    auto run = run_app(site, c.start, {c.reporter}, reports);
    const Json& report = reports[c.reporter];
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["api"], "object");  // a top-level page has the API; the check is by origin
    for (const auto& [command, outcome] : report["calls"].items()) {
      EXPECT_TRUE(refused(outcome)) << command << ": " << outcome;
    }
    EXPECT_EQ(report["calls"].size(), 6u);
    EXPECT_TRUE(refused(report["forged"])) << report["forged"];
    EXPECT_TRUE(run.handled.empty()) << run.out;
  }
}

// What a foreign frame achieved: no API, no way into its parent, and no channel to post to.
void expect_frame_locked_out(const Json& frame) {
  ASSERT_TRUE(frame.is_object());
  EXPECT_EQ(frame["api"], "undefined");
  EXPECT_EQ(frame["parentApi"], "blocked");
  EXPECT_EQ(frame["channel"], "undefined");
  for (const auto& [attempt, reply] : frame["direct"].items()) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(reply.is_string()) << reply;
    EXPECT_TRUE(reply.get<std::string>().starts_with("threw")) << reply;
  }
}

TEST(HostilePages, ACrossOriginFrameInAServicePageReachesNoCommand) {
  hostile::Site site;
  std::map<std::string, Json> reports;
  auto run = run_app(site, "http://app.peltovarine.test/dashboard/host.html", {"service", "frame"},
                     reports);
  ASSERT_TRUE(reports["service"].is_object()) << run.out;
  // The service page itself is trusted: its one call arrives.
  EXPECT_EQ(reports["service"]["control"], (Json{{"online", true}}));
  expect_frame_locked_out(reports["frame"]);
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});
}

TEST(HostilePages, ACrossOriginFrameInTheLocalPageReachesNoCommandAndPathsStayInTheTable) {
  hostile::Site site;
  std::map<std::string, Json> reports;
  auto run = run_app(site, "kehys://localhost/frame-host.html?src=http://evil.test/frame.html",
                     {"local", "frame"}, reports);
  const Json& local = reports["local"];
  ASSERT_TRUE(local.is_object()) << run.out;
  EXPECT_EQ(local["control"], (Json{{"online", true}}));
  expect_frame_locked_out(reports["frame"]);
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});

  for (const auto& [path, outcome] : local["fetched"].items()) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(outcome.contains("status")) << outcome;
    EXPECT_EQ(outcome["status"], path == "/index.html" ? 200 : 404);
    EXPECT_EQ(outcome["passwd"], false);
  }
  EXPECT_EQ(local["fetched"].size(), 10u);
  // Whatever was asked, the asset source saw only absolute keys; its table answers the rest.
  for (const auto& key : run.assets) EXPECT_TRUE(key.starts_with("/")) << key;
}

TEST(HostilePages, ArgumentsNestedFarTooDeepAreRefusedAndTheShellGoesOn) {
  hostile::Site site;
  std::map<std::string, Json> reports;
  auto run = run_app(site, "http://app.peltovarine.test/dashboard/deep.html", {"deep"}, reports);
  const Json& report = reports["deep"];
  ASSERT_TRUE(report.is_object()) << "exit " << run.exit_code << ": " << run.err.substr(0, 2000);
  ASSERT_EQ(report["deep"].size(), 2u);
  for (const auto& [shape, outcome] : report["deep"].items()) {
    SCOPED_TRACE(shape);
    EXPECT_EQ(outcome, (Json{{"rejected", "invoke message nested too deeply"}}));
  }
  EXPECT_EQ(report["after"], (Json{{"online", true}}));
}

}  // namespace
