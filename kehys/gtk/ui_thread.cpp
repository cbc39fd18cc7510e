/*
 * Remembers which thread runs the UI and hands boxed functions to GLib's default main context; the
 * marking must come before other threads ask or post.
 */
#include "ui_thread.hpp"

#include <thread>

namespace kehys::gtk {

namespace {
std::thread::id ui_thread_id;
}

void mark_ui_thread() {
  ui_thread_id = std::this_thread::get_id();
}

bool on_ui_thread() {
  return std::this_thread::get_id() == ui_thread_id;
}

void post_boxed_to_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Runs the function before returning if the caller already owns the default context, otherwise
  // queues it there.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only; the destroy notify then frees the box.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void post_later(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source never runs inside this call, as an invoke could; default priority keeps it from
  // waiting behind GTK's redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kehys::gtk
