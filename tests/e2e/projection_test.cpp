// Presenting from a deck on a desktop with two monitors.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/journey.hpp"

namespace e2e {
namespace {

using std::chrono::seconds;

class Projection : public Journey {
 protected:
  [[nodiscard]] int monitors() const override { return 2; }

  // Signs in, opens deck 3 and presses "Present"; the projection window, if it comes.
  std::optional<std::string> present() {
    if (!start_app("projection")) return std::nullopt;
    EXPECT_TRUE(contains(app_->wait_for_text({"Welcome back"}), "Welcome back"));
    submit_login(kDemoEmail, kDemoPassword);
    expect_dashboard_after(0);
    EXPECT_TRUE(contains(app_->wait_for_text({"Deck 3"}), "Deck 3"));
    app_->keys({"Tab", "Tab", "Tab", "Tab", "Return"});
    EXPECT_TRUE(contains(app_->wait_for_text({"Slides of deck 3"}), "Slides of deck 3"));

    // Focus order on a deck: sign-out, all decks, two tabs, then "Present".
    app_->keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    auto shown = service_->wait_for(
        request("GET", "/dashboard/projection", "deck=3&desktop=1&mode=extend"), 0, seconds(30));
    EXPECT_TRUE(shown) << "no projection page was asked for";
    if (shown) {
      EXPECT_EQ(shown->value("status", 0), 200);
    }
    return find_window(app_->pid(), "PeltoVarine Projection", seconds(30));
  }
};

TEST_F(Projection, PresentOpensBorderlessWindowCoveringTheOtherMonitor) {
  auto window = present();
  ASSERT_TRUE(window);
  auto geometry = shell("xdotool getwindowgeometry " + *window);
  EXPECT_TRUE(contains(geometry, "Position: 1920,0")) << geometry;
  EXPECT_TRUE(contains(geometry, "Geometry: 1920x1080")) << geometry;
  // Motif hints with the decorations flag set and no decorations: no title bar, no border.
  auto hints = shell("xprop -id " + *window + " _MOTIF_WM_HINTS");
  EXPECT_TRUE(contains(hints, "= 0x2, 0x0, 0x0")) << hints;
  // Evidence only: the new window paints its page a moment after it maps.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  shell("import -window root '" + (evidence_ / "desktop.png").string() + "' 2>/dev/null");
}

TEST_F(Projection, ProjectionPageReadsItsWindowAndMonitorsAndHearsThePresenter) {
  auto window = present();
  ASSERT_TRUE(window);
  // The page reports its own size, both monitors, and the slide that the deck page in the
  // main window sent once the projection page was listening.
  const std::string size = "Window: 1920x1080";
  const std::string monitors = "Monitors: 1920x1080 at 0,0; 1920x1080 at 1920,0";
  const std::string slide = "Slide: 1 from the presenter";
  auto text = app_->wait_for_text({size, monitors, slide}, seconds(60), false, *window);
  EXPECT_TRUE(contains(text, size)) << text;
  EXPECT_TRUE(contains(text, monitors)) << text;
  EXPECT_TRUE(contains(text, slide)) << text;
  shell("import -window root '" + (evidence_ / "desktop.png").string() + "' 2>/dev/null");
}

}  // namespace
}  // namespace e2e
