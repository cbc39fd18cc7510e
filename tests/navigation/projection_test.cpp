/*
 * Exercises open_projection_window, which shows the projection page in a second window, on a
 * monitor other than the caller's where there is one. The address is built from the requested one,
 * on the caller's origin if the caller shows a dashboard page and on the service otherwise. With
 * no projection window yet, one is created to cover the chosen monitor; an existing one is
 * navigated, shown and focused where it stands. The tests set up monitors, caller and failures in
 * the in-memory backend, call the command, and read back the recorded window options, address and
 * call counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/origins.hpp"
#include "src/navigation/addresses.hpp"
#include "src/navigation/navigation_policy.hpp"
#include "src/navigation/window_commands.hpp"
#include "support/memory_backend.hpp"

namespace peltovarine::navigation {
namespace {

using test_support::MemoryBackend;

std::string service(std::string_view path) {
  return service_base_url() + std::string(path);
}

// Two equal screens side by side, the right one starting at x 1920 where the left one ends. With
// scale 1.0 physical and logical units agree, so the expected numbers can be read straight from
// here.
const kehys::Monitor kLeft{"left", {0, 0}, {1920, 1080}, 1.0};
const kehys::Monitor kRight{"right", {1920, 0}, {1920, 1080}, 1.0};

struct ProjectionFixture : ::testing::Test {
  std::shared_ptr<MemoryBackend> backend = MemoryBackend::create();
  ServicePageFlag flag = std::make_shared<std::atomic<bool>>(false);

  // The caller sits on the left monitor, so unless a test changes this, the projection belongs on
  // the right one.
  void SetUp() override {
    backend->set_navigation_handler(make_navigation_handler(flag));
    backend->add_window("main", service("/dashboard/decks/2"));
    backend->set_monitors({kLeft, kRight});
    backend->set_current_monitor("main", kLeft);
  }

  std::expected<void, CommandError> open(const std::string& projection_url) {
    return open_projection_window(backend->app(), backend->window("main"), projection_url);
  }

  // A missing window is recorded as a failure and default options are returned, because a helper
  // with a return value can't use ASSERT_*.
  kehys::WindowOptions built() {
    auto state = backend->state("projection");
    EXPECT_TRUE(state);
    return state ? state->options : kehys::WindowOptions{};
  }
};

// The monitor is covered by a borderless window of its size, not by fullscreen mode, and the place
// is given in logical units while the physical position stays unset.
TEST_F(ProjectionFixture, CoversTheOtherMonitorBorderless) {
  ASSERT_TRUE(open("/dashboard/projection?deck=5"));
  auto options = built();
  EXPECT_EQ(options.url, service("/dashboard/projection?deck=5&desktop=1&mode=extend"));
  EXPECT_EQ(options.title, "PeltoVarine Projection");
  EXPECT_TRUE(options.resizable);
  EXPECT_FALSE(options.decorations);
  EXPECT_TRUE(options.focused);
  EXPECT_FALSE(options.fullscreen);
  EXPECT_FALSE(options.position);
  ASSERT_TRUE(options.logical_position);
  EXPECT_EQ(options.logical_position->x, 1920.0);
  EXPECT_EQ(options.logical_position->y, 0.0);
  EXPECT_EQ(options.inner_size.width, 1920.0);
  EXPECT_EQ(options.inner_size.height, 1080.0);

  auto state = backend->state("projection");
  EXPECT_EQ(state->url, options.url);
  EXPECT_TRUE(state->focused);
  // One focus call belongs to creation; the counts in the tests of reuse and failure build on it.
  EXPECT_EQ(state->focus_calls, 1);
  // Its first page passed the navigation handler.
  EXPECT_TRUE(flag->load());
}

struct MonitorRow {
  const char* name;
  std::vector<kehys::Monitor> monitors;
  std::optional<kehys::Monitor> current;
  test_support::MemoryFailures failures;
  std::optional<kehys::LogicalPosition> position;  // none: the framework's placement
  kehys::LogicalSize size;
};

class MonitorChoice : public ProjectionFixture, public ::testing::WithParamInterface<MonitorRow> {};

// An empty request keeps the address constant, so the rows differ only in placement. The failures
// are set after the fixture's windows exist and affect just this call.
TEST_P(MonitorChoice, PlacesTheNewWindow) {
  const auto& row = GetParam();
  backend->set_monitors(row.monitors);
  backend->set_current_monitor("main", row.current);
  backend->set_failures(row.failures);
  ASSERT_TRUE(open(""));
  auto options = built();
  // Both sides must agree on having a position before either is dereferenced. No position leaves
  // the placement to the framework.
  ASSERT_EQ(options.logical_position.has_value(), row.position.has_value());
  if (row.position) {
    EXPECT_DOUBLE_EQ(options.logical_position->x, row.position->x);
    EXPECT_DOUBLE_EQ(options.logical_position->y, row.position->y);
  }
  EXPECT_DOUBLE_EQ(options.inner_size.width, row.size.width);
  EXPECT_DOUBLE_EQ(options.inner_size.height, row.size.height);
}

// Sizes and positions are divided by the monitor's own scale: 3840x2160 at 2.0 gives 1920x1080,
// and x 1920 gives 960.
const kehys::Monitor kHiDpi{"hidpi", {1920, 0}, {3840, 2160}, 2.0};
// Negative coordinates are valid for a monitor above or left of the main one. At 1.5 the position
// becomes about -853.33, -682.67, which is why the comparison uses EXPECT_DOUBLE_EQ.
const kehys::Monitor kAbove{"above", {-1280, -1024}, {1280, 1024}, 1.5};

// A lone monitor is covered even though the caller is on it. If the caller's monitor is missing or
// unreadable, the first in the list is taken. Without a usable list the window is still created,
// at 1280x720 and with no position, so monitor trouble never fails these rows.
INSTANTIATE_TEST_SUITE_P(
    Rows, MonitorChoice,
    ::testing::Values(
        MonitorRow{
            "CallerOnSecondGoesToFirst", {kLeft, kRight}, kRight, {}, {{0, 0}}, {1920, 1080}},
        MonitorRow{"OneMonitorIsCovered", {kLeft}, kLeft, {}, {{0, 0}}, {1920, 1080}},
        MonitorRow{
            "NoCurrentTakesFirst", {kRight, kLeft}, std::nullopt, {}, {{1920, 0}}, {1920, 1080}},
        MonitorRow{"CurrentUnreadableTakesFirst",
                   {kRight, kLeft},
                   kLeft,
                   {.current_monitor = "no monitor"},
                   {{1920, 0}},
                   {1920, 1080}},
        MonitorRow{"ScaleFactorTwo", {kLeft, kHiDpi}, kLeft, {}, {{960, 0}}, {1920, 1080}},
        MonitorRow{"NegativePosition",
                   {kLeft, kAbove},
                   kLeft,
                   {},
                   {{-1280 / 1.5, -1024 / 1.5}},
                   {1280 / 1.5, 1024 / 1.5}},
        MonitorRow{"NoMonitors", {}, kLeft, {}, std::nullopt, {1280, 720}},
        MonitorRow{"MonitorListUnreadable",
                   {kLeft, kRight},
                   kLeft,
                   {.available_monitors = "no list"},
                   std::nullopt,
                   {1280, 720}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressRow {
  const char* name;
  std::string projection_url;
  std::string opens;  // path and what follows, on the service
};

class ProjectionAddress : public ProjectionFixture,
                          public ::testing::WithParamInterface<AddressRow> {};

TEST_P(ProjectionAddress, IsBuiltFromTheRequest) {
  ASSERT_TRUE(open(GetParam().projection_url));
  EXPECT_EQ(built().url, service(GetParam().opens));
}

// A request for another path or origin is dropped whole, including its "deck=5". An accepted one
// is rebuilt pair by pair: from "mode=mirror&Mode=x&mode=mirror&deck=5" both "mode" pairs go,
// "Mode" stays because names are case-sensitive, and "desktop=1&mode=extend" follows. Rewriting
// the pairs also turns "%20" into "+" and "flag" into "flag=".
INSTANTIATE_TEST_SUITE_P(
    Rows, ProjectionAddress,
    ::testing::Values(AddressRow{"OtherDashboardPage", "/dashboard/decks/5",
                                 "/dashboard/projection?mode=extend&desktop=1"},
                      AddressRow{"Empty", "", "/dashboard/projection?mode=extend&desktop=1"},
                      AddressRow{"OtherOrigin", "https://example.org/dashboard/projection?deck=5",
                                 "/dashboard/projection?mode=extend&desktop=1"},
                      AddressRow{"ModeFilter",
                                 "/dashboard/projection?mode=mirror&Mode=x&mode=mirror&deck=5",
                                 "/dashboard/projection?Mode=x&deck=5&desktop=1&mode=extend"},
                      AddressRow{"PairsReencoded", "/dashboard/projection?a=b%20c&flag",
                                 "/dashboard/projection?a=b+c&flag=&desktop=1&mode=extend"},
                      AddressRow{"FragmentStays", "/dashboard/projection?deck=5#slide-3",
                                 "/dashboard/projection?deck=5&desktop=1&mode=extend#slide-3"},
                      AddressRow{"AbsoluteOnService", service("/dashboard/projection?desktop=1"),
                                 "/dashboard/projection?desktop=1&mode=extend"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the origin is taken from the caller; its path, query and fragment are not. The same
// development origin on "/settings" is no dashboard page, so the service is used.
TEST_F(ProjectionFixture, BaseIsTheCallersOriginOnlyOnDashboardPages) {
  const std::string dev = "https://dev.peltovarine.example";
  struct Row {
    std::string caller;
    std::string opens;
  };
  for (const auto& row : std::vector<Row>{
           {dev + "/dashboard/decks/1?x=1#y",
            dev + "/dashboard/projection?deck=5&desktop=1&mode=extend"},
           {dev + "/settings", service("/dashboard/projection?deck=5&desktop=1&mode=extend")},
           {std::string(kLocalOrigin) + "/",
            service("/dashboard/projection?deck=5&desktop=1&mode=extend")},
       }) {
    SCOPED_TRACE(row.caller);
    // Both windows are closed again at the end of the round. A projection window left open would
    // be reused by the next call, and built() is meant to read the options of a new one.
    backend->add_window("caller", row.caller);
    ASSERT_TRUE(open_projection_window(backend->app(), backend->window("caller"),
                                       "/dashboard/projection?deck=5"));
    EXPECT_EQ(built().url, row.opens);
    (void)backend->close("caller");
    (void)backend->close("projection");
  }
}

// Not being able to read the caller's address is no error; it is treated like a caller outside the
// dashboard.
TEST_F(ProjectionFixture, UnreadableCallerAddressUsesTheService) {
  backend->set_failures({.current_url = "no address"});
  ASSERT_TRUE(open("/dashboard/projection"));
  EXPECT_EQ(built().url, service("/dashboard/projection?desktop=1&mode=extend"));
}

TEST_F(ProjectionFixture, ExistingWindowIsReusedWhereItIs) {
  ASSERT_TRUE(open("/dashboard/projection?deck=1"));
  ASSERT_TRUE(backend->window("projection").set_position({1920, 0}));
  // Now the caller is on the right monitor, so a fresh placement would pick the left one at x 0.
  // The position checked below stays at 1920 only if reuse skips placement.
  backend->set_current_monitor("main", kRight);

  ASSERT_TRUE(open("/dashboard/projection?deck=2"));
  auto state = backend->state("projection");
  EXPECT_EQ(state->url, service("/dashboard/projection?deck=2&desktop=1&mode=extend"));
  EXPECT_EQ(state->position, (kehys::PhysicalPosition{1920, 0}));
  EXPECT_EQ(state->options.logical_position->x, 1920.0);
  // The single show call comes from the reuse, and the second focus call adds to the one made at
  // creation. Two labels, main and projection, mean that no further window was made.
  EXPECT_EQ(state->show_calls, 1);
  EXPECT_EQ(state->focus_calls, 2);
  EXPECT_EQ(backend->labels().size(), 2u);
}

// The window has to exist first, since showing and focusing it again happens on reuse. Once the
// navigation has succeeded, failures of these two steps don't reach the caller.
TEST_F(ProjectionFixture, ShowAndFocusFailuresAreIgnored) {
  ASSERT_TRUE(open(""));
  backend->set_failures({.show = "hidden", .set_focus = "unfocusable"});
  EXPECT_TRUE(open("/dashboard/projection?deck=2"));
}

TEST_F(ProjectionFixture, FrameworkFailuresBecomeTheMessage) {
  backend->set_failures({.build_window = "cannot create window"});
  auto built_result = open("");
  ASSERT_FALSE(built_result);
  EXPECT_EQ(built_result.error().message, "cannot create window");
  EXPECT_FALSE(backend->state("projection"));

  // Failures are cleared so that a window can be created; the navigate failure set afterwards then
  // meets the reuse path.
  backend->set_failures({});
  ASSERT_TRUE(open(""));
  backend->set_failures({.navigate = "cannot navigate"});
  auto reused = open("/dashboard/projection?deck=9");
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().message, "cannot navigate");
  EXPECT_FALSE(reused.error().errors);
  EXPECT_FALSE(reused.error().status);
  // Navigation comes before showing and focusing, so when it fails the existing window is neither
  // shown nor brought forward.
  auto state = backend->state("projection");
  EXPECT_EQ(state->show_calls, 0);
  EXPECT_EQ(state->focus_calls, 1);  // from creation only
}

}  // namespace
}  // namespace peltovarine::navigation
