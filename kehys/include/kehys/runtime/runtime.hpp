// The asynchronous runtime: a worker pool for tasks and a blocking pool for long waits. Both
// grow with demand (a task may block on the network), so tasks run side by side; a spawned
// task's handle is never needed, nothing waits for it and nothing cancels it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kehys {

class ThreadPool {
 public:
  // max_threads bounds the pool; idle threads leave after idle_seconds.
  explicit ThreadPool(std::size_t max_threads, int idle_seconds = 10);
  ~ThreadPool();  // waits for running tasks; queued tasks are dropped
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::move_only_function<void()> task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  Runtime();
  void spawn(std::move_only_function<void()> task) { workers_.spawn(std::move(task)); }
  void spawn_blocking(std::move_only_function<void()> task) { blocking_.spawn(std::move(task)); }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

// The process-wide runtime, created on first use.
Runtime& async_runtime();

}  // namespace kehys
