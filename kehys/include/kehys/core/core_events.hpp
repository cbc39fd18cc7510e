// The event channel between pages: who listens to which event in which window, so that an
// event emitted by one page reaches the listening pages of every window or of one window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kehys {

// Non-empty, at most 256 bytes of ASCII letters, digits, '-', '/', ':' and '_'.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// One listener: the page instance (a fresh one with every page load) and its handler number.
struct EventListener {
  std::string window;
  std::string page;
  std::uint64_t handler = 0;
  friend bool operator==(const EventListener&, const EventListener&) = default;
};

class EventHub {
 public:
  // A listen from a new page instance in a window drops the old page's listeners: that page is
  // gone, and its handler numbers would otherwise pile up.
  void listen(const std::string& window, const std::string& page, const std::string& event,
              std::uint64_t handler);
  void unlisten(const std::string& window, const std::string& page, const std::string& event,
                std::uint64_t handler);
  // Drops every listener in a window: its document is being replaced, and the next one must not
  // get what the last one asked for.
  void forget(std::string_view window);
  // The listeners of an event, in every window or in the one named.
  [[nodiscard]] std::vector<EventListener> listeners(
      std::string_view event, const std::optional<std::string>& window = std::nullopt) const;

 private:
  struct WindowListeners {
    std::string page;
    std::multimap<std::string, std::uint64_t, std::less<>> handlers;  // by event name
  };
  mutable std::mutex mutex_;
  std::map<std::string, WindowListeners, std::less<>> windows_;
};

}  // namespace kehys
