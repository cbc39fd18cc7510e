// Runs programs for the end-to-end tests: a child with its own profile folders, its output,
// and the X tools that look at its windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Finished {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A fresh temporary folder, removed when the value goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class Child {
 public:
  // Starts program with XDG_DATA_HOME and XDG_CACHE_HOME under profile.
  Child(const std::string& program, const std::filesystem::path& profile);
  ~Child();
  // Waits for the exit, killing the child after the limit.
  Finished wait(std::chrono::seconds limit);
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  bool done_ = false;
  Finished finished_;
};

// A long-running program whose standard output and error go to files, so that it never blocks
// on a full pipe. Stopped (SIGTERM, then SIGKILL) when the value goes.
class Background {
 public:
  // With a profile, XDG_DATA_HOME and XDG_CACHE_HOME are set under it as for Child.
  Background(const std::vector<std::string>& argv, const std::filesystem::path& out,
             const std::filesystem::path& err,
             const std::optional<std::filesystem::path>& profile = std::nullopt);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  // Asks the program to end and waits for it; gives its exit code, -1 when killed by a signal.
  int stop(std::chrono::seconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int exit_code_ = -1;
};

// The whole content of a file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Runs a shell command and gives its standard output.
std::string shell(const std::string& command);
// Polls until `xdotool search` finds a visible window of that process with that name.
std::optional<std::string> find_window(pid_t pid, const std::string& name,
                                       std::chrono::seconds limit);

}  // namespace e2e
