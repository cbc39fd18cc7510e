// Carries work over to the GTK main loop, the one thread that may touch windows and webviews.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <type_traits>

namespace kehys::gtk {

void mark_ui_thread();
[[nodiscard]] bool on_ui_thread();

void post_boxed_to_ui(std::function<void()> fn);

// Runs fn at once on the UI thread; from any other thread, hands it to the main loop. Only the
// hand-over boxes fn, so the common case (an immediate reply to the page) costs no allocation.
template <class F>
void post_to_ui(F&& fn) {
  if (on_ui_thread()) {
    fn();
    return;
  }
  post_boxed_to_ui(std::function<void()>(std::forward<F>(fn)));
}

// Runs fn on a later turn of the main loop, even when called on the UI thread.
void post_later(std::function<void()> fn);

// Runs fn on the UI thread and gives its result; runs it directly when already there.
template <class F>
auto run_on_ui(F&& fn) -> std::invoke_result_t<F> {
  if (on_ui_thread()) return fn();
  using R = std::invoke_result_t<F>;
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto result = task.get_future();
  post_to_ui([&task] { task(); });
  return result.get();
}

}  // namespace kehys::gtk
