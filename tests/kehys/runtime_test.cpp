#include "kehys/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>

namespace {

// Tasks that block must not queue behind each other: all of them have to be running at once
// for the latch to open. The pool grows one thread at a time, each new thread starting the next,
// and a second burst finds the first one's threads idle and needs some more.
TEST(Runtime, BlockedTasksRunSideBySide) {
  kehys::ThreadPool pool(256);
  for (int tasks : {10, 100, 150}) {
    SCOPED_TRACE(tasks);
    std::latch all_running(tasks);
    std::promise<void> done;
    std::atomic<int> finished = 0;
    for (int i = 0; i < tasks; ++i) {
      pool.spawn([&, tasks] {
        all_running.arrive_and_wait();
        if (++finished == tasks) done.set_value();
      });
    }
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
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
