// Hostile pages in the real shell (access check, bridge, command handler, asset scheme): foreign
// and look-alike origins, forged origin fields, cross-origin frames in a local and in a service
// page, and local-scheme paths that try to climb out. None reaches a command or a file outside
// the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "gtk/process.hpp"
#include "hostile/hostile_site.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

struct Run {
  std::vector<std::string> handled;  // the commands that reached the command handler
  std::vector<std::string> assets;   // the keys the asset source was asked for
  std::string out;
  int exit_code = 0;
  std::string err;
};

// Runs the app on `start` until the reports named in `from` are in, then stops it.
Run run_app(hostile::Site& site, const std::string& start, const std::vector<std::string>& from,
            std::map<std::string, Json>& reports) {
  site.clear();
  setenv("http_proxy", site.proxy_url().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  setenv("HOSTILE_START_URL", start.c_str(), 1);
  e2e::TempDir profile;
  e2e::Child child(HOSTILE_APP, profile.path());
  for (const auto& name : from) reports[name] = site.wait_report(name, 30s);
  auto finished = child.wait(1s);
  Run run;
  run.out = finished.out;
  run.exit_code = finished.exit_code;
  run.err = finished.err;
  std::istringstream lines(finished.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("HANDLED ")) run.handled.push_back(line.substr(8));
    if (line.starts_with("ASSET ")) run.assets.push_back(line.substr(6));
  }
  return run;
}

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

// What a foreign frame achieved: nothing but the framework's refusals.
void expect_frame_locked_out(const Json& frame) {
  ASSERT_TRUE(frame.is_object());
  EXPECT_EQ(frame["api"], "undefined");
  EXPECT_EQ(frame["parentApi"], "blocked");
  for (const auto& [attempt, reply] : frame["direct"].items()) {
    SCOPED_TRACE(attempt);
    if (reply.is_string()) continue;  // the channel itself refused to carry it
    EXPECT_EQ(reply["ok"], false) << reply;
    ASSERT_TRUE(reply["value"].is_string()) << reply;
    const std::string text = reply["value"];
    EXPECT_TRUE(text == "invoke key mismatch" || text == "invalid invoke message") << text;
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
