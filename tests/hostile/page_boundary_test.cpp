// The page boundary under attack: a call carries the rights of the document that made it, in
// the top-level frame only. Foreign documents that keep calling while the next document loads
// (through a server redirect, or because the shell moves the window), a secret read from the
// page API, and frames without an origin of their own: not one call reaches the handler.
#include <gtest/gtest.h>

#include <thread>

#include "hostile/hostile_run.hpp"

namespace {

using hostile::run_app;
using kehys::Json;
using namespace std::chrono_literals;

constexpr const char* kService = "http://app.peltovarine.test";

// The race page, going after a while through a delayed redirect to `target`.
std::string race_through_redirect_to(const std::string& target) {
  const std::string redirect =
      "http://evil.test/go?to=" + httplib::detail::encode_query_param(target);
  return "http://evil.test/race.html?go=" + httplib::detail::encode_query_param(redirect);
}

// A slow answer for the next document: the old one keeps running all the while.
void serve_slowly(hostile::Site& site) {
  site.handle("/dashboard/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3s);
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  site.handle("/go", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(1s);
    res.status = 302;
    res.set_header("Location", req.get_param_value("to"));
  });
}

TEST(PageBoundary, AForeignPageCallingThroughTheNextDocumentsLoadGetsNothing) {
  hostile::Site site;
  serve_slowly(site);
  const std::string slow = std::string(kService) + "/dashboard/slow";
  struct Case {
    const char* name;
    std::string start;
    std::map<std::string, std::string> environment;
    const char* arrival;  // the report that says the next document has shown
  };
  const std::vector<Case> cases = {
      {"a delayed redirect to a slow service page", race_through_redirect_to(slow), {}, "arrived"},
      {"a delayed redirect to the service's signed-out page",
       race_through_redirect_to(std::string(kService) + "/desktop/auth/logged-out"),
       {},
       "index?desktop_logged_out=1"},
      {"the shell moving the window to a slow service page",
       "http://evil.test/race.html",
       {{"HOSTILE_THEN_URL", slow}, {"HOSTILE_THEN_AFTER_MS", "4000"}},
       "arrived"},
      {"the shell moving the window to the local page",
       "http://evil.test/race.html",
       {{"HOSTILE_THEN_URL", "kehys://localhost/index.html?desktop_logged_out=1"},
        {"HOSTILE_THEN_AFTER_MS", "4000"}},
       "index?desktop_logged_out=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Json> reports;
    auto run = run_app(site, c.start, {"race", c.arrival}, reports, c.environment);
    const Json& race = reports["race"];
    ASSERT_TRUE(race.is_object()) << run.out << run.err.substr(0, 2000);
    ASSERT_TRUE(reports[c.arrival].is_object()) << c.arrival << " never came";
    EXPECT_GT(race["sent"].get<int>(), 0);
    EXPECT_EQ(race["passed"], 0) << race;
    EXPECT_TRUE(run.handled.empty()) << run.handled.size() << " calls reached the handler";
  }
}

TEST(PageBoundary, ASecretReadFromTheApiOpensNothingToAFrameOfAServicePage) {
  hostile::Site site;
  site.handle("/stolen-frame.html", [&site](const httplib::Request&, httplib::Response& res) {
    const Json thief = site.report("thief");
    const std::string key = thief.is_object() && thief["key"].is_string() ? thief["key"] : "";
    res.set_content(hostile::frame_page(key, "stolen-frame"), "text/html");
  });
  std::map<std::string, Json> reports;
  auto run =
      run_app(site, "http://evil.test/thief.html", {"thief", "service", "stolen-frame"}, reports);
  ASSERT_TRUE(reports["stolen-frame"].is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(reports["thief"]["channel"], "undefined");
  EXPECT_EQ(reports["service"]["control"], (Json{{"online", true}}));
  const Json& frame = reports["stolen-frame"];
  EXPECT_EQ(frame["channel"], "undefined");
  for (const auto& [attempt, outcome] : frame["attempts"].items())
    EXPECT_TRUE(outcome.contains("rejected")) << attempt << ": " << outcome;
  // The service page's own call, and nothing of the frame's.
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});
}

TEST(PageBoundary, FramesWithoutAnOriginOfTheirOwnReachNothing) {
  hostile::Site site;
  std::map<std::string, Json> reports;
  auto run = run_app(site, std::string(kService) + "/dashboard/frames.html",
                     {"data-frame", "srcdoc-frame"}, reports);
  for (const char* name : {"data-frame", "srcdoc-frame"}) {
    SCOPED_TRACE(name);
    const Json& frame = reports[name];
    ASSERT_TRUE(frame.is_object()) << run.out << run.err.substr(0, 2000);
    EXPECT_EQ(frame["channel"], "undefined");
    EXPECT_EQ(frame["attempts"].size(), 5u);
    for (const auto& [attempt, outcome] : frame["attempts"].items())
      EXPECT_TRUE(outcome.contains("rejected")) << attempt << ": " << outcome;
  }
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});
}

TEST(PageBoundary, DataAndBlobDocumentsAreRefusedEveryCall) {
  hostile::Site site;
  // The harness opens the data: document itself: no page may navigate the top frame to one.
  const std::string data = "data:text/html," + hostile::percent_encoded(hostile::kHostilePage);
  std::map<std::string, Json> reports;
  auto run = run_app(site, data, {""}, reports);
  const Json& page = reports[""];  // an opaque origin has no host to report from
  ASSERT_TRUE(page.is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(page["calls"].size(), 6u);
  for (const auto& [command, outcome] : page["calls"].items())
    EXPECT_NE(outcome.dump().find("not allowed"), std::string::npos) << command << ": " << outcome;

  auto blob = run_app(site, std::string(kService) + "/dashboard/blob.html", {"blob"}, reports);
  ASSERT_TRUE(reports["blob"].is_object()) << blob.out << blob.err.substr(0, 2000);
  EXPECT_TRUE(reports["blob"]["page"].get<std::string>().starts_with("blob:"));
  for (const auto& [command, outcome] : reports["blob"]["calls"].items())
    EXPECT_NE(outcome.dump().find("not allowed"), std::string::npos) << command << ": " << outcome;
  EXPECT_TRUE(run.handled.empty());
  EXPECT_TRUE(blob.handled.empty());
}

}  // namespace
