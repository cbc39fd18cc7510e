/*
 * Drives the running desktop program from outside, by running xdotool and other commands through
 * the shell. The constructor starts the process, and wait_for_window must then succeed before
 * input, text or screenshots are asked for, since these address the window it stored. Text is read
 * by selecting all, copying and running the clipboard reader; the waiting methods repeat that
 * until a condition holds or time runs out.
 */
#include "e2e/desktop_app.hpp"

#include <algorithm>
#include <thread>

namespace e2e {

namespace {

// A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote
// and opens them again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

DesktopApp::DesktopApp(const std::filesystem::path& profile, const std::filesystem::path& output,
                       const std::string& run)
    : out_(output / (run + ".out")), err_(output / (run + ".err")) {
  process_ = std::make_unique<Background>(std::vector<std::string>{DESKTOP_LOCAL_APP}, out_, err_,
                                          profile);
}

bool DesktopApp::wait_for_window(std::chrono::seconds limit) {
  auto found = find_window(process_->pid(), "PeltoVarine", limit);
  if (found) window_ = *found;
  return found.has_value();
}

std::string DesktopApp::output() const {
  return read_file(out_) + read_file(err_);
}

void DesktopApp::focus(const std::string& other) {
  // With --sync xdotool waits for the focus to change, so that the keys sent next do not reach
  // another window.
  shell("xdotool windowfocus --sync " + (other.empty() ? window_ : other) + " 2>/dev/null");
}

void DesktopApp::keys(std::initializer_list<std::string_view> names) {
  focus();
  std::string command = "xdotool key --delay 60";
  for (auto name : names) command += " " + shell_quoted(name);
  shell(command);
}

void DesktopApp::type(std::string_view text) {
  focus();
  // The "--" ends the options, so text that begins with a hyphen is typed and not parsed.
  shell("xdotool type --delay 25 -- " + shell_quoted(text));
}

void DesktopApp::click(int x, int y) {
  focus();
  shell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " +
        std::to_string(y) + " click 1");
}

std::string DesktopApp::text(bool blur, const std::string& other) {
  // In a focused input field Ctrl+A would select only that field, so a click on the empty left
  // panel takes the focus away first.
  if (blur) click(4, 740);
  if (other.empty()) {
    keys({"ctrl+a", "ctrl+c"});
  } else {
    focus(other);
    shell("xdotool key --delay 60 ctrl+a ctrl+c");
  }
  // Copying completes in the program's own time; the reader empties the clipboard after it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto copied = shell(std::string(CLIPBOARD_READER) + " 2>/dev/null");
    if (!copied.empty()) return copied;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Five empty readings give an empty string, the same as a window without text.
  return {};
}

std::string DesktopApp::wait_until(const std::function<bool(const std::string&)>& holds,
                                   std::chrono::seconds limit, bool blur,
                                   const std::string& other) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string last;
  // The condition is tried at least once, even with a limit of zero. On timeout the last text is
  // returned without any error, so callers must check it themselves.
  do {
    last = text(blur, other);
    if (holds(last)) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return last;
}

std::string DesktopApp::wait_for_text(std::initializer_list<std::string_view> needles,
                                      std::chrono::seconds limit, bool blur,
                                      const std::string& other) {
  return wait_until(
      [needles](const std::string& text) {
        return std::ranges::all_of(needles, [&](auto needle) { return contains(text, needle); });
      },
      limit, blur, other);
}

std::string DesktopApp::wait_for_any_text(std::initializer_list<std::string_view> needles,
                                          std::chrono::seconds limit) {
  return wait_until(
      [needles](const std::string& text) {
        return std::ranges::any_of(needles, [&](auto needle) { return contains(text, needle); });
      },
      limit, false, {});
}

void DesktopApp::screenshot(const std::filesystem::path& file) const {
  shell("import -window " + window_ + " " + shell_quoted(file.string()) + " 2>/dev/null");
}

}  // namespace e2e
