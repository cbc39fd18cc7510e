/*
 * Starts programs with fork and exec, gathers what they print and ends them with the value that
 * owns them. Child's pipes are drained only inside wait, while Background's output goes to files
 * that read_file can look at during the run. In both, done_ records that the process has been
 * reaped, after which its pid may belong to another process and must not be signalled or waited
 * for. find_window polls through shell, which blocks until its command has finished.
 */
#include "gtk/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace e2e {

TempDir::TempDir() {
  std::random_device device;
  path_ = std::filesystem::temp_directory_path() / ("kehys-e2e-" + std::to_string(device()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::string& program, const std::filesystem::path& profile) {
  std::filesystem::create_directories(profile / "data");
  std::filesystem::create_directories(profile / "cache");
  int out[2], err[2];
  // Without pipes nothing is forked: pid_ stays -1, and the destructor then has no process to
  // kill.
  if (pipe(out) != 0 || pipe(err) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copies of the write ends, or read would never give 0 after the child
  // exits and wait would run to its limit.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Child::~Child() {
  if (!done_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

Finished Child::wait(std::chrono::seconds limit) {
  if (done_) return finished_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<pollfd, 2> fds{{{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}}};
  int open_pipes = 2;
  while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
    // The 100 ms timeout brings the loop back to the deadline check even when the child prints
    // nothing.
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      auto n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll skips negative descriptors, so a finished pipe stays in the array without waking
        // the loop again.
        fds[i].fd = -1;
        --open_pipes;
      } else {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  // A pipe still open here means the limit has passed. Unless the child had already exited, the
  // kill makes WIFEXITED false and the exit code -1, with the output read so far kept.
  if (open_pipes > 0) kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  done_ = true;
  finished_ = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_, err_};
  return finished_;
}

Background::Background(const std::vector<std::string>& argv, const std::filesystem::path& out,
                       const std::filesystem::path& err,
                       const std::optional<std::filesystem::path>& profile) {
  if (argv.empty()) return;
  if (profile) {
    std::filesystem::create_directories(*profile / "data");
    std::filesystem::create_directories(*profile / "cache");
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out_fd < 0 || err_fd < 0) _exit(127);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (profile) {
      setenv("XDG_DATA_HOME", (*profile / "data").c_str(), 1);
      setenv("XDG_CACHE_HOME", (*profile / "cache").c_str(), 1);
    }
    // Unlike Child's execl, this searches PATH, so argv may start with a bare name such as "env".
    execvp(args[0], args.data());
    _exit(127);
  }
}

Background::~Background() {
  stop();
}

bool Background::running() {
  if (done_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    done_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return !done_;
}

int Background::stop(std::chrono::seconds grace) {
  // A second call, as from the destructor after an explicit stop, finds the process reaped and
  // gives the stored code again.
  if (!running()) return exit_code_;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (running()) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    done_ = true;
    exit_code_ = -1;
  }
  return exit_code_;
}

std::string read_file(const std::filesystem::path& path) {
  std::string text;
  // A file that is still being written gives what it holds so far, so the last line may be
  // incomplete.
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

std::string shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

std::optional<std::string> find_window(pid_t pid, const std::string& name,
                                       std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // --all asks for both the pid and the name to match. The name is a regular expression anchored
    // at both ends, so "probe" does not find "events probe".
    auto found = shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                       " --name '^" + name + "$' 2>/dev/null | head -n1");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace e2e
