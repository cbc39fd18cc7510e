/*
 * Simulates a window system in memory: windows sit in a vector looked up by label, and one mutex
 * guards them together with the monitors, handler, failures and navigation log. navigate(),
 * page_navigates() and the first page of a built window all end in load(), which logs the attempt,
 * asks the handler with the mutex released, then records the verdict and moves the window if
 * allowed. The mutex is not recursive, so a method must let go of it before calling load() or
 * state().
 */
#include "memory_backend.hpp"

#include <algorithm>
#include <utility>

#include "kehys/url/url.hpp"

namespace test_support {
namespace {

// Where relative window addresses point, as on the real backend.
constexpr std::string_view kLocalRoot = "kehys://localhost/";

kehys::Error missing(const std::string& label) {
  return kehys::Error("window `" + label + "` not found");
}

}  // namespace

// Instances must be owned by a shared_ptr, because window(), app() and load() call
// shared_from_this(). The constructor is private, which std::make_shared cannot reach, hence the
// plain new.
std::shared_ptr<MemoryBackend> MemoryBackend::create() {
  return std::shared_ptr<MemoryBackend>(new MemoryBackend());
}

void MemoryBackend::set_navigation_handler(kehys::NavigationHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// The label should be unused: nothing checks it here, and lookups return the first match. The page
// is neither logged nor shown to the handler.
kehys::Window MemoryBackend::add_window(const std::string& label, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    MemoryWindow window;
    window.label = label;
    window.url = url;
    window.options.label = label;
    window.options.url = url;
    window.shown = true;
    windows_.push_back(std::move(window));
  }
  return window(label);
}

void MemoryBackend::set_monitors(std::vector<kehys::Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void MemoryBackend::set_current_monitor(const std::string& label,
                                        std::optional<kehys::Monitor> monitor) {
  std::lock_guard lock(mutex_);
  // An unknown label is ignored here, while set_title() and its like return an error for it.
  if (auto* window = find(label)) window->current_monitor = std::move(monitor);
}

// Replaces the whole set, so passing a default MemoryFailures clears the failures injected
// earlier.
void MemoryBackend::set_failures(MemoryFailures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

bool MemoryBackend::page_navigates(const std::string& label, const std::string& url) {
  auto allowed = load(label, url, false);
  // False covers both a refusal by the handler and an error from load(), such as an unknown label
  // or an invalid URL.
  return allowed && *allowed;
}

kehys::Window MemoryBackend::window(const std::string& label) {
  return kehys::Window(shared_from_this(), label);
}

kehys::AppHandle MemoryBackend::app() {
  return kehys::AppHandle(shared_from_this());
}

// Returns a copy, so a test can inspect it without the lock; later changes to the window do not
// show in it.
std::optional<MemoryWindow> MemoryBackend::state(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(windows_, label, &MemoryWindow::label);
  if (it == windows_.end()) return std::nullopt;
  return *it;
}

std::string MemoryBackend::url_of(const std::string& label) const {
  auto found = state(label);
  return found ? found->url : std::string();
}

std::vector<NavigationRecord> MemoryBackend::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}

std::vector<std::string> MemoryBackend::labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& window : windows_) result.push_back(window.label);
  return result;
}

bool MemoryBackend::has_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return find(label) != nullptr;
}

// Checks run in order: injected failure, duplicate label, address. The window is stored only when
// all pass, so an error leaves the list as it was.
std::expected<void, kehys::Error> MemoryBackend::build_window(const kehys::WindowOptions& options) {
  std::string address;
  {
    std::lock_guard lock(mutex_);
    if (failures_.build_window) return std::unexpected(kehys::Error(*failures_.build_window));
    if (find(options.label) != nullptr)
      return std::unexpected(
          kehys::Error("a window with the label `" + options.label + "` already exists"));
    auto root = kehys::Url::parse(kLocalRoot);
    auto parsed = kehys::Url::parse(options.url);
    if (!parsed && root) parsed = kehys::Url::parse(options.url, *root);
    if (!parsed) return std::unexpected(kehys::Error("invalid window address: " + options.url));
    address = parsed->href();
    // The url stays empty here; load() fills it in once the handler allows the page. If the
    // handler refuses, the window still exists with an empty url and the build still succeeds.
    MemoryWindow window;
    window.label = options.label;
    window.title = options.title;
    window.options = options;
    window.shown = options.visible;
    window.focused = options.focused;
    windows_.push_back(std::move(window));
  }
  // The first page load of the new webview passes the handler like any other.
  (void)load(options.label, address, true);
  return {};
}

std::expected<void, kehys::Error> MemoryBackend::navigate(const std::string& label,
                                                          const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    if (failures_.navigate) return std::unexpected(kehys::Error(*failures_.navigate));
  }
  // A refusal by the handler is not an error: load() then answers false and navigate() still
  // succeeds. A caller sees the refusal only in the log or in the unchanged address.
  auto loaded = load(label, url, true);
  if (!loaded) return std::unexpected(loaded.error());
  return {};
}

// Works in two locked steps with the handler call between them. Nothing found in the first step
// may be assumed in the second, since the handler can open, close or navigate windows meanwhile.
std::expected<bool, kehys::Error> MemoryBackend::load(const std::string& label,
                                                      const std::string& url, bool by_application) {
  auto parsed = kehys::Url::parse(url);
  if (!parsed) return std::unexpected(kehys::Error("invalid URL `" + url + "`"));
  kehys::NavigationHandler handler;
  kehys::Navigation navigation{*parsed, std::nullopt, by_application};
  std::size_t entry = 0;
  {
    std::lock_guard lock(mutex_);
    auto* window = find(label);
    if (window == nullptr) return std::unexpected(missing(label));
    // The source stays nullopt when the window's present address does not parse as a URL.
    if (auto shown = kehys::Url::parse(window->url)) navigation.source = std::move(*shown);
    // Copied under the lock, so replacing the handler during the call does not disturb the one
    // running.
    handler = handler_;
    // Logged before the handler runs, so a redirect it asks for comes after this entry.
    entry = navigations_.size();
    navigations_.push_back(NavigationRecord{label, parsed->href(), true});
  }
  bool allowed = handler ? handler(kehys::Window(shared_from_this(), label), navigation) : true;
  std::lock_guard lock(mutex_);
  // An index is kept rather than a reference, because a nested navigation may grow the vector and
  // move its elements. If page A is logged at 0 and the handler loads B at 1 before refusing A,
  // entry 0 turns false and B's entry keeps its own verdict.
  navigations_[entry].allowed = allowed;
  if (allowed) {
    // Looked up afresh, since the handler may have closed the window; the verdict is still logged
    // and returned then.
    if (auto* window = find(label)) window->url = parsed->href();
  }
  return allowed;
}

std::expected<std::string, kehys::Error> MemoryBackend::current_url(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (failures_.current_url) return std::unexpected(kehys::Error(*failures_.current_url));
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  return window->url;
}

std::expected<void, kehys::Error> MemoryBackend::set_title(const std::string& label,
                                                           const std::string& title) {
  std::lock_guard lock(mutex_);
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  window->title = title;
  return {};
}

std::expected<void, kehys::Error> MemoryBackend::show(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  // Counted before the injected failure is checked, so failed calls count too; calls for an
  // unknown label do not.
  ++window->show_calls;
  if (failures_.show) return std::unexpected(kehys::Error(*failures_.show));
  window->shown = true;
  return {};
}

std::expected<void, kehys::Error> MemoryBackend::set_focus(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  ++window->focus_calls;
  if (failures_.set_focus) return std::unexpected(kehys::Error(*failures_.set_focus));
  // Focus moves: the others lose it first. An injected failure returns before this and leaves the
  // focus where it was.
  for (auto& other : windows_) other.focused = false;
  window->focused = true;
  return {};
}

std::expected<void, kehys::Error> MemoryBackend::set_position(const std::string& label,
                                                              kehys::PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  window->position = position;
  return {};
}

std::expected<void, kehys::Error> MemoryBackend::set_size(const std::string& label,
                                                          kehys::PhysicalSize size) {
  std::lock_guard lock(mutex_);
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  window->size = size;
  return {};
}

std::expected<std::optional<kehys::Monitor>, kehys::Error> MemoryBackend::current_monitor(
    const std::string& label) {
  std::lock_guard lock(mutex_);
  if (failures_.current_monitor) return std::unexpected(kehys::Error(*failures_.current_monitor));
  auto* window = find(label);
  if (window == nullptr) return std::unexpected(missing(label));
  return window->current_monitor;
}

std::expected<std::vector<kehys::Monitor>, kehys::Error> MemoryBackend::available_monitors() {
  std::lock_guard lock(mutex_);
  if (failures_.available_monitors)
    return std::unexpected(kehys::Error(*failures_.available_monitors));
  return monitors_;
}

std::expected<void, kehys::Error> MemoryBackend::close(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(windows_, label, &MemoryWindow::label);
  if (it == windows_.end()) return std::unexpected(missing(label));
  windows_.erase(it);
  return {};
}

// The caller must hold the mutex and drop the pointer before releasing it, as adding or closing a
// window can move the elements.
MemoryWindow* MemoryBackend::find(const std::string& label) {
  auto it = std::ranges::find(windows_, label, &MemoryWindow::label);
  return it == windows_.end() ? nullptr : &*it;
}

}  // namespace test_support
