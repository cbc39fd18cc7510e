// The core commands end to end on WebKitGTK: pages of a small kehys application call them through
// the bridge, trade events between two windows, and a page of another origin is refused a file.
#include <gtest/gtest.h>

#include "gtk/process.hpp"
#include "kehys/json/json.hpp"

namespace {

using kehys::Json;

// The probe application runs once for the whole suite, and each test reads its own part of the two
// reports it left. The keys are the names that the main page's script gives to its checks.
class CoreCommandsOnGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    e2e::TempDir profile;
    e2e::Child child(CORE_PROBE_APP, profile.path());
    auto finished = child.wait(std::chrono::seconds(90));
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    // With exceptions off, output that is not JSON becomes a discarded value, which the object
    // check below turns into a failure that shows both streams.
    auto parsed = Json::parse(finished.out, nullptr, false);
    // A failure here returns before the reports are allocated, so the pointers stay null and SetUp
    // fails each test instead of letting it dereference them.
    ASSERT_TRUE(parsed.is_object()) << finished.out << finished.err;
    report_ = new Json(parsed["main"]);
    remote_ = new Json(parsed["remote"]);
  }
  static void TearDownTestSuite() {
    delete report_;
    delete remote_;
  }
  void SetUp() override { ASSERT_NE(report_, nullptr); }
  // A key the page never reported reads as null, so comparing it with a real expected value fails
  // the test.
  const Json& at(const char* key) { return (*report_)[key]; }
  // The page stores a rejected call as an object with an "error" string. A call that succeeded
  // gives an empty string here, so it cannot match an expected message.
  static std::string error_of(const Json& value) {
    return value.is_object() && value.contains("error") ? value["error"].get<std::string>() : "";
  }

  static Json* report_;
  static Json* remote_;
};

Json* CoreCommandsOnGtk::report_ = nullptr;
Json* CoreCommandsOnGtk::remote_ = nullptr;

TEST_F(CoreCommandsOnGtk, PageApiHasTwelveModulesAndKnowsItsWindow) {
  // The names are joined in the order of the object's keys, so a reordering fails as well as a
  // missing module.
  EXPECT_EQ(at("modules"),
            "app,core,dpi,event,image,menu,mocks,path,tray,webview,webviewWindow,window");
  EXPECT_EQ(at("label"), "main");
  EXPECT_EQ(at("app"),
            Json::parse(R"(["core probe","0.4.2","test.kehys.coreprobe","0.1.0",null,true])"));
  // A logical size of 100 by 50 at scale 1.5 gives 150 by 75, and a physical position of 30, 60 at
  // scale 2 gives 15, 30.
  EXPECT_EQ(at("dpi"), Json::parse(R"(["Physical",150,75,"Logical",15,30])"));
  // The first name was asked for while the mock was in place, the second after it was cleared,
  // which shows that calls reach the native side again.
  EXPECT_EQ(at("mocks"), Json::parse(R"(["mocked","core probe"])"));
}

TEST_F(CoreCommandsOnGtk, WindowQueriesAnswerFromGtk) {
  EXPECT_EQ(at("title"), "core probe main");
  EXPECT_EQ(at("innerSize"), Json::parse(R"({"type":"Physical","width":640,"height":480})"));
  EXPECT_EQ(at("outerSize")["width"], 640);  // no window manager, so no frame
  EXPECT_EQ(at("scaleFactor"), 1);
  // For focused, maximized and onTop the page reports only the type of the answer, so their values
  // are not checked.
  EXPECT_EQ(at("flags"), Json::parse(R"({"visible":true,"decorated":true,"resizable":true,
      "fullscreen":false,"minimized":false,"closable":true,"enabled":true,"focused":"boolean",
      "maximized":"boolean","onTop":"boolean"})"));
  EXPECT_EQ(at("theme"), "light");
  EXPECT_EQ(at("windows"), Json::parse(R"(["main","projection","remote"])"));
  EXPECT_EQ(at("projectionTitle"), "core probe projection");
  EXPECT_EQ(error_of(at("missingWindow")), "window `nope` not found");
  EXPECT_EQ(error_of(at("badLabel")),
            "invalid argument `label` for command `plugin:window|title`: invalid type: integer "
            "`7`, expected a string");
  EXPECT_EQ(at("cursor"), "number");
  EXPECT_EQ(at("toggleMaximize"), nullptr);
  EXPECT_NE(error_of(at("activity")).find("is not supported on this platform"), std::string::npos);
}

TEST_F(CoreCommandsOnGtk, MonitorsInPhysicalPixels) {
  // Xvfb shows GTK one 1920 by 1080 screen.
  const Json screen = Json::parse(R"({"type":"Physical","x":0,"y":0})");
  ASSERT_EQ(at("monitors").size(), 1u);
  EXPECT_EQ(at("monitors")[0]["size"],
            Json::parse(R"({"type":"Physical","width":1920,"height":1080})"));
  EXPECT_EQ(at("monitors")[0]["position"], screen);
  EXPECT_EQ(at("primary"), at("monitors")[0]);
  EXPECT_EQ(at("current"), at("monitors")[0]);
  // The points asked for were (10, 10), inside the screen, and (-5, -5), outside it, which gives
  // null.
  EXPECT_EQ(at("fromPoint")[0], at("monitors")[0]);
  EXPECT_EQ(at("fromPoint")[1], nullptr);
}

TEST_F(CoreCommandsOnGtk, WebviewsPathsImagesAndRefusals) {
  EXPECT_EQ(at("webviews"), Json::parse(R"(["main","projection","remote"])"));
  EXPECT_EQ(at("webviewSize"), Json::parse(R"({"type":"Physical","width":640,"height":480})"));
  EXPECT_EQ(at("webviewPosition"), Json::parse(R"({"type":"Physical","x":0,"y":0})"));
#ifdef KEHYS_DEVTOOLS
  // The page toggles the tools twice, and each call resolves to null.
  EXPECT_EQ(at("devtools"), Json::parse("[null,null]"));
#else
  EXPECT_EQ(error_of(at("devtools")), "developer tools are not available in this build");
#endif

  // The entries follow the order of the calls in the page's script. Joining "a", "../b" and
  // "c.txt" cancels the "a", and the base name of "/a/b.txt" without ".txt" is "b". Entries 2, 4,
  // 5 and 6 count only towards the size.
  const auto& paths = at("paths");
  ASSERT_EQ(paths.size(), 9u);
  EXPECT_EQ(paths[0], "b/c.txt");
  EXPECT_TRUE(paths[1].get<std::string>().ends_with("/data/test.kehys.coreprobe")) << paths[1];
  EXPECT_EQ(paths[3], "b");
  EXPECT_EQ(paths[7], "/a/c");
  EXPECT_EQ(paths[8], "/r/s");
  EXPECT_NE(error_of(at("badDirectory")).find("unknown directory `nowhere`"), std::string::npos);

  EXPECT_EQ(error_of(at("menu")),
            "command `plugin:menu|new` is not supported on this platform: menus are not available");
  EXPECT_NE(error_of(at("tray")).find("`plugin:tray|new` is not supported on this platform"),
            std::string::npos);

  const auto& image = at("image");
  // Two pixels of four bytes each, opaque red and half-transparent blue, come back as they went
  // in.
  EXPECT_EQ(image["rgba"], Json::parse("[255,0,0,255,0,0,255,128]"));
  EXPECT_EQ(image["size"]["width"], 2);
  EXPECT_NE(image["afterClose"].get<std::string>().find("no image with resource id"),
            std::string::npos);
  EXPECT_EQ(image["pngSize"]["width"], 3);  // a PNG the page's own canvas made
  EXPECT_EQ(image["pngFirstPixel"], Json::parse("[0,128,255,255]"));
  // The file is the 4 by 3 PNG that the probe writes at start-up.
  EXPECT_EQ(image["fileSize"]["height"], 3);  // a local page may read a file
  EXPECT_NE(image["notPng"].get<std::string>().find("not a PNG image"), std::string::npos);
  ASSERT_NE(remote_, nullptr);
  EXPECT_EQ((*remote_)["fromPath"],
            "command `plugin:image|from_path` is refused: only pages of the local application "
            "origin may read local files");
}

TEST_F(CoreCommandsOnGtk, EventsTravelBetweenThePagesOfTwoWindows) {
  // main emitted "hello" to projection, whose page answered "ack" with what it saw.
  const auto& ack = at("events");
  // The payload holds the hello event as projection received it, so this one value shows both
  // directions, with the source window named in each.
  EXPECT_EQ(ack["event"], "ack");
  EXPECT_EQ(ack["source"], "projection");
  const auto& seen = ack["payload"];
  EXPECT_EQ(seen["label"], "projection");
  EXPECT_EQ(seen["received"],
            Json::parse(R"({"event":"hello","payload":{"text":"hei","n":1},"source":"main"})"));
  EXPECT_EQ(seen["innerSize"], Json::parse(R"({"type":"Physical","width":400,"height":300})"));
  EXPECT_EQ(seen["monitors"], 1);
  EXPECT_NE(
      error_of(at("badEvent")).find("invalid argument `event` for command `plugin:event|emit`"),
      std::string::npos);
}

}  // namespace
