// The real program's main window under a virtual display.
#include <gtest/gtest.h>

#include <thread>

#include "gtk/process.hpp"

namespace {

TEST(DesktopWindow, OpensTitledAtConfiguredSizeWithMinimumAndShowsThePage) {
  e2e::TempDir profile;
  e2e::Child app(DESKTOP_APP, profile.path());
  auto window = e2e::find_window(app.pid(), "PeltoVarine", std::chrono::seconds(30));
  ASSERT_TRUE(window) << app.wait(std::chrono::seconds(1)).err;

  auto geometry = e2e::shell("xdotool getwindowgeometry " + *window);
  EXPECT_NE(geometry.find("Geometry: 1180x760"), std::string::npos) << geometry;
  auto hints = e2e::shell("xprop -id " + *window + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 960 by 640"), std::string::npos) << hints;

  // The embedded page paints something other than a blank window.
  std::string colours;
  for (int i = 0; i < 60 && std::atoi(colours.c_str()) <= 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    colours = e2e::shell("import -window " + *window + " -format '%k' info: 2>/dev/null");
  }
  EXPECT_GT(std::atoi(colours.c_str()), 10) << "unique colours: " << colours;
}

}  // namespace

namespace {

TEST(DesktopStartup, FrameworkThatCannotStartExitsWith101) {
  auto output = e2e::shell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(DESKTOP_APP) +
                           " 2>&1; echo \"exit=$?\"");
  EXPECT_NE(output.find("error while running PeltoVarine desktop: "), std::string::npos) << output;
  EXPECT_NE(output.find("exit=101"), std::string::npos) << output;
}

}  // namespace
