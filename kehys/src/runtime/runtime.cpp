// Elastic thread pools: a task may block on the network for seconds, so a busy pool grows a
// thread instead of queueing the next task behind it; idle threads leave after a while.
// Starting a thread costs the starter a hundred microseconds or more, and callers include the UI
// thread, so a caller starts at most the one thread that is missing; while it starts, later
// tasks wait for it, and each new thread starts the next one as long as tasks outnumber idle
// threads. A burst of calls then costs the caller one thread start, not one per call.
#include "kehys/runtime/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kehys {

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<std::move_only_function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool starting = false;  // a thread has been started and has not yet taken its first turn
  std::size_t max_threads;
  std::chrono::seconds idle_time;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<ThreadPool::State>& state);

// Called with the lock held; true when one more thread should start now.
bool wants_thread(const ThreadPool::State& state) {
  return !state.starting && state.idle < state.queue.size() && state.threads < state.max_threads;
}

// Called with the lock held, which it releases while the thread starts.
void start_thread(const std::shared_ptr<ThreadPool::State>& state,
                  std::unique_lock<std::mutex>& lock) {
  state->starting = true;
  ++state->threads;
  lock.unlock();
  try {
    std::thread(work, state).detach();
  } catch (...) {
    lock.lock();
    state->starting = false;
    --state->threads;
    throw;
  }
  lock.lock();
}

void work(const std::shared_ptr<ThreadPool::State>& state) {
  std::unique_lock lock(state->mutex);
  state->starting = false;
  for (;;) {
    ++state->idle;
    bool woke = state->wake.wait_for(lock, state->idle_time,
                                     [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woke || state->stopping) break;
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    if (wants_thread(*state)) {
      try {
        start_thread(state, lock);
      } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch)
        // Out of threads for now: the queued tasks wait for the running ones.
      }
    }
    lock.unlock();
    task();
    task = nullptr;  // release captures outside the lock
    lock.lock();
  }
  if (--state->threads == 0) state->drained.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, int idle_seconds)
    : state_(std::make_shared<State>()) {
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
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  if (wants_thread(*state_)) {
    start_thread(state_, lock);
  } else {
    state_->wake.notify_one();
  }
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
