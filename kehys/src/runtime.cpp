// Elastic thread pools: a task may block on the network for seconds, so a busy pool grows a
// thread instead of queueing the next task behind it; idle threads leave after a while.
#include "kehys/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kehys {

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<std::move_only_function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads;
  std::chrono::seconds idle_time;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<ThreadPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    bool woke = state->wake.wait_for(lock, state->idle_time,
                                     [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woke || state->stopping) break;
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
  }
  if (--state->threads == 0) state->drained.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, int idle_seconds) : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_time = std::chrono::seconds(idle_seconds);
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->queue.clear();
  state_->wake.notify_all();
  state_->drained.wait(lock, [&] { return state_->threads == 0; });
}

void ThreadPool::spawn(std::move_only_function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  if (state_->idle >= state_->queue.size() || state_->threads >= state_->max_threads) {
    state_->wake.notify_one();
    return;
  }
  ++state_->threads;
  std::thread(work, state_).detach();
}

namespace {
std::size_t worker_limit() {
  auto cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(64, 4 * static_cast<std::size_t>(cores));
}
}  // namespace

Runtime::Runtime() : workers_(worker_limit()), blocking_(512) {}

Runtime& async_runtime() {
  // Never destroyed: tasks may still be blocked in the network when the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace kehys
