// An in-memory window backend for tests: windows by label with their address, title, geometry
// and flags, a monitor list, a log of navigations, and failures a test can inject. Like the real
// backend it passes every top-level navigation through the navigation handler first.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kehys/app/app.hpp"
#include "kehys/app/window.hpp"

namespace test_support {

struct MemoryWindow {
  std::string label;
  std::string url;  // the address the webview shows now
  std::string title;
  kehys::WindowOptions options;  // as built; default options for windows added by a test
  std::optional<kehys::PhysicalPosition> position;  // set by set_position
  std::optional<kehys::PhysicalSize> size;          // set by set_size
  std::optional<kehys::Monitor> current_monitor;
  bool shown = false;
  bool focused = false;
  int show_calls = 0;
  int focus_calls = 0;
};

struct NavigationRecord {
  std::string label;
  std::string url;
  bool allowed = true;
  friend bool operator==(const NavigationRecord&, const NavigationRecord&) = default;
};

// Failures to inject: each, when set, is returned by the matching operation for every window.
struct MemoryFailures {
  std::optional<std::string> navigate;
  std::optional<std::string> build_window;
  std::optional<std::string> current_url;
  std::optional<std::string> show;
  std::optional<std::string> set_focus;
  std::optional<std::string> current_monitor;
  std::optional<std::string> available_monitors;
};

class MemoryBackend : public kehys::Backend, public std::enable_shared_from_this<MemoryBackend> {
 public:
  [[nodiscard]] static std::shared_ptr<MemoryBackend> create();

  // Test set-up. add_window places a window on a page without asking the handler.
  void set_navigation_handler(kehys::NavigationHandler handler);
  kehys::Window add_window(const std::string& label, const std::string& url);
  void set_monitors(std::vector<kehys::Monitor> monitors);
  void set_current_monitor(const std::string& label, std::optional<kehys::Monitor> monitor);
  void set_failures(MemoryFailures failures);

  // A navigation the page starts itself (a link, a script, a server redirect): it passes the
  // handler, coming from the page the window shows, but not the injected navigate failure.
  // Answers whether it went ahead.
  bool page_navigates(const std::string& label, const std::string& url);

  [[nodiscard]] kehys::Window window(const std::string& label);
  [[nodiscard]] kehys::AppHandle app();
  [[nodiscard]] std::optional<MemoryWindow> state(const std::string& label) const;
  [[nodiscard]] std::string url_of(const std::string& label) const;
  [[nodiscard]] std::vector<NavigationRecord> navigations() const;
  [[nodiscard]] std::vector<std::string> labels() const;

  // kehys::Backend
  bool has_window(const std::string& label) override;
  std::expected<void, kehys::Error> build_window(const kehys::WindowOptions& options) override;
  std::expected<void, kehys::Error> navigate(const std::string& label,
                                             const std::string& url) override;
  std::expected<std::string, kehys::Error> current_url(const std::string& label) override;
  std::expected<void, kehys::Error> set_title(const std::string& label,
                                              const std::string& title) override;
  std::expected<void, kehys::Error> show(const std::string& label) override;
  std::expected<void, kehys::Error> set_focus(const std::string& label) override;
  std::expected<void, kehys::Error> set_position(const std::string& label,
                                                 kehys::PhysicalPosition position) override;
  std::expected<void, kehys::Error> set_size(const std::string& label,
                                             kehys::PhysicalSize size) override;
  std::expected<std::optional<kehys::Monitor>, kehys::Error> current_monitor(
      const std::string& label) override;
  std::expected<std::vector<kehys::Monitor>, kehys::Error> available_monitors() override;
  std::expected<void, kehys::Error> close(const std::string& label) override;

 private:
  MemoryBackend() = default;
  // Asks the handler (without holding the lock: it may navigate again) and loads the page;
  // by_application for the loads the application asks for (navigate, a new window's page).
  std::expected<bool, kehys::Error> load(const std::string& label, const std::string& url,
                                         bool by_application);
  MemoryWindow* find(const std::string& label);

  mutable std::mutex mutex_;
  kehys::NavigationHandler handler_;
  std::vector<MemoryWindow> windows_;
  std::vector<kehys::Monitor> monitors_;
  std::vector<NavigationRecord> navigations_;
  MemoryFailures failures_;
};

}  // namespace test_support
