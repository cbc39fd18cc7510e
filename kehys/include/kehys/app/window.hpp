// Windows and their webviews as the shell's code sees them: handles by label over a backend.
// The GTK backend carries operations out on the UI thread; tests use an in-memory backend.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kehys/error/error.hpp"

namespace kehys {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;  // of the monitor's top-left corner on the virtual screen
  PhysicalSize size;
  double scale_factor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// What a new window looks like. Sizes are logical pixels; a position is physical.
struct WindowOptions {
  std::string label;
  std::string url;  // absolute address, or a path relative to the local application origin
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<PhysicalPosition> position;
  std::optional<LogicalPosition> logical_position;  // used when position is unset
  std::optional<PhysicalSize> outer_size;  // physical size, when the caller fixes it exactly
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
};

// The operations a backend offers; every one may be called from any thread.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool has_window(const std::string& label) = 0;
  virtual Result<void> build_window(const WindowOptions& options) = 0;
  virtual Result<void> navigate(const std::string& label, const std::string& url) = 0;
  // The address of the document the window shows (the last one committed), never that of a
  // page the window is still loading.
  virtual Result<std::string> current_url(const std::string& label) = 0;
  virtual Result<void> set_title(const std::string& label, const std::string& title) = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> set_focus(const std::string& label) = 0;
  virtual Result<void> set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual Result<void> set_size(const std::string& label, PhysicalSize size) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<void> close(const std::string& label) = 0;
};

// A window with its single webview, named by label. Cheap to copy; outlives nothing.
class Window {
 public:
  Window(std::shared_ptr<Backend> backend, std::string label)
      : backend_(std::move(backend)), label_(std::move(label)) {}

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] Result<void> navigate(const std::string& url) const {
    return backend_->navigate(label_, url);
  }
  [[nodiscard]] Result<std::string> url() const { return backend_->current_url(label_); }
  [[nodiscard]] Result<void> set_title(const std::string& title) const {
    return backend_->set_title(label_, title);
  }
  [[nodiscard]] Result<void> show() const { return backend_->show(label_); }
  [[nodiscard]] Result<void> set_focus() const { return backend_->set_focus(label_); }
  [[nodiscard]] Result<void> set_position(PhysicalPosition p) const {
    return backend_->set_position(label_, p);
  }
  [[nodiscard]] Result<void> set_size(PhysicalSize s) const {
    return backend_->set_size(label_, s);
  }
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const {
    return backend_->current_monitor(label_);
  }
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const {
    return backend_->available_monitors();
  }
  [[nodiscard]] Result<void> close() const { return backend_->close(label_); }

 private:
  std::shared_ptr<Backend> backend_;
  std::string label_;
};

// The running application as commands and hooks see it: windows by label.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

  [[nodiscard]] std::optional<Window> get_window(const std::string& label) const {
    if (!backend_->has_window(label)) return std::nullopt;
    return Window(backend_, label);
  }
  [[nodiscard]] Result<Window> build_window(const WindowOptions& options) const {
    if (auto built = backend_->build_window(options); !built) return std::unexpected(built.error());
    return Window(backend_, options.label);
  }
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const {
    return backend_->available_monitors();
  }

 private:
  std::shared_ptr<Backend> backend_;
};

}  // namespace kehys
