// The WebKitGTK backend end to end, through a small kehys application of its own.
#include <gtest/gtest.h>

#include "gtk/process.hpp"
#include "kehys/json/json.hpp"

namespace {

kehys::Json run_probe(const std::filesystem::path& profile, std::string* err = nullptr) {
  e2e::Child child(PROBE_APP, profile);
  auto finished = child.wait(std::chrono::seconds(60));
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  auto report = kehys::Json::parse(finished.out, nullptr, false);
  EXPECT_TRUE(report.is_object()) << finished.out << finished.err;
  if (err) *err = finished.err;
  return report;
}

TEST(GtkBridge, PageCallsReachNativeAndWindowCloseExitsZero) {
  e2e::TempDir profile;
  std::string err;
  auto report = run_probe(profile.path(), &err);
  ASSERT_TRUE(report.is_object());
  // Navigation handlers see the top-level page, never the page's iframe.
  EXPECT_NE(err.find("navigation: kehys://localhost/index.html"), std::string::npos) << err;
  EXPECT_EQ(err.find("navigation: about:srcdoc"), std::string::npos) << err;

  // Values cross the bridge intact, keys in the order they were written.
  EXPECT_EQ(report["echo"], kehys::Json::parse(R"({"n":1,"text":"hé","z":null,"a":[1]})"));
  EXPECT_EQ(report["echoKeys"], "n,text,z,a");
  // Framework refusals are plain strings; a command's own error stays an object.
  ASSERT_TRUE(report["unknown"].is_string());
  EXPECT_NE(report["unknown"].get<std::string>().find("not found"), std::string::npos);
  ASSERT_TRUE(report["refused"].is_string());
  EXPECT_NE(report["refused"].get<std::string>().find("not allowed"), std::string::npos);
  EXPECT_EQ(report["later"], (kehys::Json{{"message", "from a worker"}}));

  EXPECT_EQ(report["missing"], 404);
  EXPECT_EQ(report["origin"], "kehys://localhost");
  // The page API exists in top-level frames only.
  EXPECT_EQ(report["iframeBridge"], "undefined");
}

TEST(GtkBridge, LocalStorageSurvivesRestartWithSameProfile) {
  e2e::TempDir profile;
  EXPECT_EQ(run_probe(profile.path())["count"], 1);
  EXPECT_EQ(run_probe(profile.path())["count"], 2);
  e2e::TempDir other;
  EXPECT_EQ(run_probe(other.path())["count"], 1);
}

}  // namespace
