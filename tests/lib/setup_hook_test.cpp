// The setup hook: titles "main" and hands the service-page flag to the watchdog, or does
// nothing at all when there is no main window.
#include "src/lib/setup_hook.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "support/memory_backend.hpp"

namespace {

TEST(SetupHook, TitlesMainAndPassesTheFlagToTheWatchdog) {
  auto backend = test_support::MemoryBackend::create();
  backend->add_window("main", "kehys://localhost/");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto hook = peltovarine::make_setup_hook(flag);
  auto app = backend->app();
  hook(app);
  EXPECT_EQ(backend->state("main")->title, "PeltoVarine");
  EXPECT_EQ(flag.use_count(), 2);  // this test and the watchdog, which lives on
}

TEST(SetupHook, WithoutMainWindowReleasesTheFlagAndTouchesNothing) {
  auto backend = test_support::MemoryBackend::create();
  backend->add_window("other", "kehys://localhost/");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto hook = peltovarine::make_setup_hook(flag);
  auto app = backend->app();
  hook(app);
  EXPECT_EQ(backend->state("other")->title, "");
  EXPECT_EQ(flag.use_count(), 1);
}

}  // namespace
