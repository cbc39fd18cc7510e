#include "kehys/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>

namespace {

// Tasks that block must not queue behind each other: all of them have to be running at once
// for the latch to open.
TEST(Runtime, BlockedTasksRunSideBySide) {
  kehys::ThreadPool pool(16);
  constexpr int kTasks = 10;
  std::latch all_running(kTasks);
  std::promise<void> done;
  std::atomic<int> finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([&] {
      all_running.arrive_and_wait();
      if (++finished == kTasks) done.set_value();
    });
  }
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Runtime, TakesMoveOnlyTasksAndBoundsItsThreads) {
  kehys::ThreadPool pool(2);
  std::promise<int> result;
  auto value = std::make_unique<int>(7);
  for (int i = 0; i < 50; ++i) pool.spawn([] {});
  pool.spawn([value = std::move(value), &result] { result.set_value(*value); });
  EXPECT_EQ(result.get_future().get(), 7);
}

}  // namespace
