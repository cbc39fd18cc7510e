// Windows and webviews by label on GTK 3 and WebKitGTK: the backend behind kehys::Window, and
// the helpers that reach a window on the UI thread.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "gtk_app.hpp"
#include "kehys/app/window.hpp"
#include "ui_thread.hpp"

namespace kehys::gtk {

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  explicit GtkBackend(GtkApp& app) : app_(app) {}

  bool has_window(const std::string& label) override;
  Result<void> build_window(const WindowOptions& options) override;
  Result<void> navigate(const std::string& label, const std::string& url) override;
  Result<std::string> current_url(const std::string& label) override;
  Result<void> set_title(const std::string& label, const std::string& title) override;
  Result<void> show(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<void> set_position(const std::string& label, PhysicalPosition p) override;
  Result<void> set_size(const std::string& label, PhysicalSize size) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<void> close(const std::string& label) override;

  // UI thread: creates a window from the configuration or from a command.
  Result<void> create(const WindowOptions& options, const WindowConfig* config);

 private:
  WindowEntry* find(const std::string& label);
  GtkApp& app_;
};

// The error for a label that names no window.
Error no_window(const std::string& label);

// Runs fn with the window of that label on the UI thread, or fails with no_window.
template <class F>
auto with_window(GtkApp& app, const std::string& label, F&& fn)
    -> std::invoke_result_t<F&, WindowEntry&> {
  return run_on_ui([&]() -> std::invoke_result_t<F&, WindowEntry&> {
    auto found = app.windows.find(label);
    if (found == app.windows.end()) return std::unexpected(no_window(label));
    return fn(found->second);
  });
}
// A GDK monitor in device pixels (GTK 3 reports logical pixels and an integer scale).
Monitor describe_monitor(GdkMonitor* monitor);

// Resolves a window's page address: absolute addresses stay, others are local paths.
std::string resolve_page_url(const std::string& url);

}  // namespace kehys::gtk
