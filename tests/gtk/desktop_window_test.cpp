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

// The program's standard error and exit code, without a display and with its address space
// limited to `kib` KiB from the start.
std::string run_with_address_space(std::size_t kib) {
  return e2e::shell("env -u DISPLAY -u WAYLAND_DISPLAY sh -c 'ulimit -v " + std::to_string(kib) +
                    " && exec " + DESKTOP_APP + "' 2>&1; echo \"exit=$?\"");
}

TEST(DesktopStartup, OutOfMemoryWhileBuildingTheContextIsReportedAndExits101) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  // The libraries' size differs between systems, so the limit is searched for: the smallest one
  // under which start-up learns how the context build ended. It leaves room for the libraries
  // and the context thread's stack, and next to none for the context itself.
  auto reached_the_build = [](const std::string& output) {
    return output.find("kehys's generated application context") != std::string::npos ||
           output.find("error while running PeltoVarine desktop") != std::string::npos;
  };
  std::size_t low = 0, high = 4 * 1024 * 1024;
  ASSERT_TRUE(reached_the_build(run_with_address_space(high))) << run_with_address_space(high);
  while (high - low > 4) {
    auto middle = low + (high - low) / 2;
    (reached_the_build(run_with_address_space(middle)) ? high : low) = middle;
  }

  auto output = run_with_address_space(high);
  auto report = output.find("memory allocation of ");
  auto line = output.find("failed to create kehys's generated application context\n");
  ASSERT_NE(report, std::string::npos) << "limit " << high << " KiB:\n" << output;
  EXPECT_NE(output.find(" bytes failed\n", report), std::string::npos) << output;
  EXPECT_LT(report, line) << output;
  EXPECT_NE(output.find("exit=101"), std::string::npos) << output;
}

}  // namespace
