// The real program driven as a user would: its window found on the display, keys typed into
// it, its text read by select-all and copy, and screenshots taken.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gtk/process.hpp"

namespace e2e {

class DesktopApp {
 public:
  // Starts the program against the local reference service with the profile folder;
  // standard output and error go to files in `output` named after `run`.
  DesktopApp(const std::filesystem::path& profile, const std::filesystem::path& output,
             const std::string& run);

  // Waits for the visible main window; false when it does not come.
  bool wait_for_window(std::chrono::seconds limit = std::chrono::seconds(60));
  [[nodiscard]] const std::string& window() const { return window_; }
  [[nodiscard]] pid_t pid() const { return process_->pid(); }
  [[nodiscard]] std::string output() const;
  int stop() { return process_->stop(); }

  // Keys go to the focused widget, so the window takes the focus first.
  void keys(std::initializer_list<std::string_view> names);
  void type(std::string_view text);
  // Clicks a point of the window, in its own coordinates.
  void click(int x, int y);

  // The page's visible text, or empty when it could not be copied. With `blur`, a click on
  // the window's bottom-left corner first takes the focus out of a form field. `other` names
  // another of the program's windows to read instead of the main one.
  std::string text(bool blur = false, const std::string& other = {});
  // Polls the text until it holds every needle; gives the last text read.
  std::string wait_for_text(std::initializer_list<std::string_view> needles,
                            std::chrono::seconds limit = std::chrono::seconds(60),
                            bool blur = false, const std::string& other = {});
  // Polls the text until it holds any of the needles; gives the last text read.
  std::string wait_for_any_text(std::initializer_list<std::string_view> needles,
                                std::chrono::seconds limit = std::chrono::seconds(60));
  void screenshot(const std::filesystem::path& file) const;

 private:
  void focus(const std::string& other = {});
  std::string wait_until(const std::function<bool(const std::string&)>& holds,
                         std::chrono::seconds limit, bool blur, const std::string& other);

  std::filesystem::path out_, err_;
  std::unique_ptr<Background> process_;
  std::string window_;
};

bool contains(std::string_view text, std::string_view needle);

}  // namespace e2e
