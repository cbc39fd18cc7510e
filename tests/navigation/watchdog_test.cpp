/*
 * Drives the navigation watchdog against an in-memory window backend and checks when it moves the
 * main window to the local offline page. One atomic flag is shared by the backend's navigation
 * handler and the watchdog, so page moves and watchdog cycles act on the same state. Most cases
 * call cycle() by hand with scripted probe outcomes; the last one spawns the watchdog as a task
 * and polls for its effect. The window and its handler must be set up before a cycle can have
 * anything to act on.
 */
#include "src/navigation/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "context/origins.hpp"
#include "src/navigation/addresses.hpp"
#include "src/navigation/navigation_policy.hpp"
#include "support/memory_backend.hpp"

namespace peltovarine::navigation {
namespace {

using namespace std::chrono_literals;
using test_support::MemoryBackend;

std::string service(std::string_view path) {
  return service_base_url() + std::string(path);
}
std::string offline_page(std::optional<std::string_view> return_to) {
  return local_offline_url(return_to)->href();
}

// Answers the probes from a script of outcomes and counts them.
struct ScriptedProbe {
  // Each call takes one outcome from the front. front() on an empty deque is undefined, so a test
  // must queue one outcome for every cycle that will probe.
  std::deque<bool> outcomes;
  int calls = 0;
  bool operator()() {
    ++calls;
    bool online = outcomes.front();
    outcomes.pop_front();
    return online;
  }
};

struct WatchdogFixture : ::testing::Test {
  std::shared_ptr<MemoryBackend> backend = MemoryBackend::create();
  ServicePageFlag flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();
  // Optional because a Watchdog needs the "main" window, which exists only once SetUp has added
  // it.
  std::optional<Watchdog> watchdog;

  void SetUp() override {
    backend->set_navigation_handler(make_navigation_handler(flag));
    backend->add_window("main", service("/dashboard/decks/3?tab=a#top"));
    // The lambda holds its own reference to the probe, so a test can queue outcomes and read the
    // call count after the watchdog is built.
    watchdog.emplace(
        backend->window("main"), flag,
        WatchdogSettings{.pause = 0ms, .probe = [probe = probe] { return (*probe)(); }});
  }

  // 'F' a failed probe, 'O' an online one (both with the flag set), '-' a cycle with it cleared.
  void play(std::string_view script) {
    for (char step : script) {
      // Set afresh before every cycle, because going offline clears the flag and would otherwise
      // silence the rest of the script.
      flag->store(step != '-');
      if (step != '-') probe->outcomes.push_back(step == 'O');
      watchdog->cycle();
    }
  }
};

struct SequenceRow {
  const char* name;
  const char* script;
  bool offline;
  int probes;
};

class WatchdogSequence : public WatchdogFixture,
                         public ::testing::WithParamInterface<SequenceRow> {};

// Cleared cycles neither probe nor reset the count: "F--F" goes offline after 2 probes. An online
// probe does reset it, so "FOF" ends with one failure in a row and main stays where it was.
TEST_P(WatchdogSequence, SendsMainOfflineOnlyAfterTwoFailuresInARow) {
  const auto& row = GetParam();
  play(row.script);
  EXPECT_EQ(probe->calls, row.probes);
  if (row.offline) {
    // The return address carries the whole URL, query and fragment included.
    EXPECT_EQ(backend->url_of("main"), offline_page(service("/dashboard/decks/3?tab=a#top")));
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(watchdog->failed_probes(), 0);
  } else {
    EXPECT_EQ(backend->url_of("main"), service("/dashboard/decks/3?tab=a#top"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WatchdogSequence,
                         ::testing::Values(SequenceRow{"FailFail", "FF", true, 2},
                                           SequenceRow{"FailOnlineFail", "FOF", false, 3},
                                           SequenceRow{"FailClearedFail", "F--F", true, 2},
                                           SequenceRow{"OnlineOnly", "OOO", false, 3},
                                           SequenceRow{"ClearedNeverProbes", "---", false, 0},
                                           SequenceRow{"OneFailure", "F", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchdogFixture, ReturnAddressOnlyForDashboardPages) {
  backend->add_window("projection", "about:blank");
  struct Row {
    std::string main;
    bool with_return;
  };
  for (const auto& row : std::vector<Row>{{service("/desktop/auth/callback?code=1"), false},
                                          {service("/settings"), false},
                                          {std::string(kLocalOrigin) + "/", false},
                                          {service("/dashboard"), true}}) {
    SCOPED_TRACE(row.main);
    ASSERT_TRUE(backend->page_navigates("main", row.main));
    // The projection window on the service keeps the flag set whatever main shows.
    ASSERT_TRUE(backend->page_navigates("projection", service("/dashboard/projection")));
    // Assignment drops earlier leftovers. Each row starts from zero failures, since the previous
    // row ended by going offline.
    probe->outcomes = {false, false};
    watchdog->cycle();
    watchdog->cycle();
    // The view points into row.main, which lives until the end of the iteration.
    auto expected_return =
        row.with_return ? std::optional<std::string_view>(row.main) : std::nullopt;
    EXPECT_EQ(backend->url_of("main"), offline_page(expected_return));
    EXPECT_FALSE(flag->load());
  }
}

TEST_F(WatchdogFixture, UnreadableAddressAndFailedNavigationAreSurvived) {
  // With both operations failing, the page stays put, yet the flag is cleared and the count
  // restarts.
  backend->set_failures({.navigate = "cannot navigate", .current_url = "no address"});
  play("FF");
  EXPECT_EQ(backend->url_of("main"), service("/dashboard/decks/3?tab=a#top"));
  EXPECT_FALSE(flag->load());
  EXPECT_EQ(watchdog->failed_probes(), 0);

  // Navigation works again but the address is still unreadable, so the offline page gets no return
  // address.
  backend->set_failures({.current_url = "no address"});
  play("FF");
  EXPECT_EQ(backend->url_of("main"), offline_page(std::nullopt));
}

TEST(WatchdogTask, RunsOnTheRuntimeWithoutTheCaller) {
  auto backend = MemoryBackend::create();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  backend->set_navigation_handler(make_navigation_handler(flag));
  backend->add_window("main", std::string(kLocalOrigin) + "/");
  // Atomic because the probe runs outside this thread; shared so that the counter lives as long as
  // the lambda does.
  auto probes = std::make_shared<std::atomic<int>>(0);
  spawn_watchdog(backend->window("main"), flag, {.pause = 5ms, .probe = [probes] {
                                                   ++*probes;
                                                   return false;
                                                 }});
  // Nothing sets the flag by hand here: the navigation handler does so when main reaches a service
  // page.
  ASSERT_TRUE(backend->page_navigates("main", service("/dashboard/decks/9")));
  // Polls instead of sleeping for a fixed time; the deadline turns a watchdog that never acts into
  // a failed expectation, not a hang.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (backend->url_of("main") == service("/dashboard/decks/9") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(backend->url_of("main"), offline_page(service("/dashboard/decks/9")));
  EXPECT_GE(probes->load(), 2);
  EXPECT_FALSE(flag->load());
}

}  // namespace
}  // namespace peltovarine::navigation
