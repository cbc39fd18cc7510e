// The event hub's listener book-keeping.
#include "kehys/core/core_events.hpp"

#include <algorithm>

namespace kehys {

// Compares explicit ASCII ranges, so the locale plays no part and a byte of a non-ASCII letter is
// refused. The length is counted in bytes.
bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void EventHub::listen(const std::string& window, const std::string& page, const std::string& event,
                      std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto& entry = windows_[window];
  // A window keeps the listeners of one page at a time. If page A registered handlers 1 and 2, the
  // first listen from page B drops both.
  if (entry.page != page) {
    entry.page = page;
    entry.handlers.clear();
  }
  auto [first, last] = entry.handlers.equal_range(event);
  // The same handler is stored once per event, so a single unlisten is enough to remove it.
  if (std::none_of(first, last, [&](const auto& item) { return item.second == handler; }))
    entry.handlers.emplace(event, handler);
}

void EventHub::unlisten(const std::string& window, const std::string& page,
                        const std::string& event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  // A late call from a page that has been replaced must not remove the new page's listeners.
  if (found == windows_.end() || found->second.page != page) return;
  auto& handlers = found->second.handlers;
  auto [first, last] = handlers.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == handler) {
      handlers.erase(it);
      // The erased iterator must not be advanced, and listen allows no second match.
      return;
    }
  }
}

void EventHub::forget(std::string_view window) {
  std::lock_guard lock(mutex_);
  if (auto found = windows_.find(window); found != windows_.end()) windows_.erase(found);
}

// An empty `window` selects all windows. The outer loop goes window by window, which gives the
// grouping that deliver depends on.
std::vector<EventListener> EventHub::listeners(std::string_view event,
                                               const std::optional<std::string>& window) const {
  std::lock_guard lock(mutex_);
  std::vector<EventListener> found;
  for (const auto& [label, entry] : windows_) {
    if (window && label != *window) continue;
    auto [first, last] = entry.handlers.equal_range(event);
    for (auto it = first; it != last; ++it) found.push_back({label, entry.page, it->second});
  }
  return found;
}

}  // namespace kehys
