// Runs every benchmark side by side with its baseline and prints one Markdown table of
// min / median / max over the runs, with the ratios taken run by run.
//   bench_runner BIN_DIR [RUNS] [SECTIONS]   SECTIONS: some of startup,bridge,images,accounts,micro
// BIN_DIR holds shell_harness, bare_webview, micro_bench and account_call_bench. Needs a display.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counted from the first script mark, not from launch, so a slow starter gets the same settling
// time before its memory is read.
constexpr auto kIdleAfterFirstScript = std::chrono::seconds(5);
// Limits the wait for a "first" or "report" line, and the number of 1 ms sleeps while waiting for
// the browser's first call.
constexpr int kMarkTimeoutMs = 60000;
const char* const kChromium = "/usr/bin/chromium";

// CLOCK_MONOTONIC is shared by all processes of the machine, so a time printed by a child can be
// subtracted from one taken here.
long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Progress goes to standard error, which leaves standard output holding just the machine line and
// the table.
void note(const std::string& text) {
  std::fprintf(stderr, "[bench] %s\n", text.c_str());
  std::fflush(stderr);
}

// ---- processes ---------------------------------------------------------------------------

struct Child {
  // Also the session id, since launch() calls setsid() in the child; processes_of() relies on the
  // two being equal.
  pid_t pid = -1;
  // Read end of the pipe, owned here and closed by finish().
  int out = -1;
  long long started_ns = 0;
  fs::path scratch;
  // Bytes read but not yet handed out as lines; what follows a matched line stays for the next
  // wait_line() call.
  std::string buffer;
};

// Starts the program in a session of its own (so that all its processes can be found and
// ended together), with fresh profile folders; its standard output comes back on a pipe.
Child launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  Child child;
  // mkdtemp() writes the final name into this array, so it can't be a string literal.
  char pattern[] = "/tmp/pv-bench-XXXXXX";
  child.scratch = mkdtemp(pattern);
  for (const char* sub : {"data", "cache", "config", "profile"})
    fs::create_directories(child.scratch / sub);
  int pipe_fds[2];
  // Close-on-exec keeps the two pipe ends out of the started program. The copy dup2() makes on
  // standard output doesn't inherit the flag, so that one survives execv().
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  // These pointers refer to the caller's strings, which stay alive until execv(); the closing null
  // marks the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string data = (child.scratch / "data").string();
  const std::string cache = (child.scratch / "cache").string();
  const std::string config = (child.scratch / "config").string();

  // Taken before fork(), so process creation and program loading count as part of the start-up
  // time.
  child.started_ns = now_ns();
  pid_t pid = fork();
  if (pid == 0) {
    // Makes the child the leader of a new session whose id is its pid, which is how processes_of()
    // later finds its helpers.
    setsid();
    dup2(pipe_fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Keeps a proxy set in the environment from standing between the program and the local
    // servers.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // Applied after the settings above, so an entry can override them. putenv() keeps the pointer
    // itself, which is fine here because execv() follows while the strings still exist.
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    // execv() does not search PATH, so argv[0] has to be a usable path. It returns only on
    // failure; the child then exits, the pipe closes and wait_line() gives none.
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write end, or read() would never report end of file after the program
  // has gone.
  close(pipe_fds[1]);
  child.pid = pid;
  child.out = pipe_fds[0];
  return child;
}

// The next line that starts with `prefix`, or none when the time runs out or the pipe closes.
std::optional<std::string> wait_line(Child& child, const std::string& prefix, int timeout_ms) {
  const long long deadline = now_ns() + timeout_ms * 1000000LL;
  for (;;) {
    // Complete lines already buffered are used up before any new read. Lines without the prefix
    // are dropped, and a match loses its prefix: "first 123" with prefix "first " gives "123".
    for (std::size_t end; (end = child.buffer.find('\n')) != std::string::npos;) {
      std::string line = child.buffer.substr(0, end);
      child.buffer.erase(0, end + 1);
      if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    // Rounded down to whole milliseconds, so less than 1 ms left counts as time run out.
    long long left = (deadline - now_ns()) / 1000000;
    if (left <= 0) return std::nullopt;
    pollfd fd{child.out, POLLIN, 0};
    // A timeout or an interrupted poll() goes round again, where the remaining time is worked out
    // afresh and ends the loop if it is used up.
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(child.out, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    child.buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// One process as read from /proc; the parent and session ids are what processes_of() needs to tell
// which program it belongs to.
struct ProcInfo {
  pid_t pid;
  pid_t ppid;
  pid_t session;
};

// Takes a snapshot by walking /proc. Processes may end during the walk; one whose stat file can no
// longer be read is left out.
std::vector<ProcInfo> all_processes() {
  std::vector<ProcInfo> list;
  DIR* dir = opendir("/proc");
  while (dirent* entry = readdir(dir)) {
    // Entries that are not process folders, such as "meminfo", become 0 and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself hold spaces or brackets, so fields are counted from the
    // last ')'. For "42 (a) b) S 1 42 42" the rest is "S 1 42 42": state, parent, group, session.
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid, group, session;
    if (rest >> state >> ppid >> group >> session) list.push_back({pid, ppid, session});
  }
  closedir(dir);
  return list;
}

// Every process of the program: its session, and any descendant that left it.
std::vector<pid_t> processes_of(pid_t root) {
  auto list = all_processes();
  std::vector<pid_t> found;
  // The session test covers helpers whose parent has already ended; the pid test covers the root
  // itself.
  for (const auto& p : list)
    if (p.session == root || p.pid == root) found.push_back(p.pid);
  // The list has no promised parent-first order, so passes repeat until one adds nothing. With
  // root 10 and the list 30 (parent 20), 20 (parent 10), the first pass adds 20, the second adds
  // 30 and the third ends it.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& p : list) {
      if (std::find(found.begin(), found.end(), p.pid) != found.end()) continue;
      if (std::find(found.begin(), found.end(), p.ppid) != found.end()) {
        found.push_back(p.pid);
        grew = true;
      }
    }
  }
  return found;
}

// Proportional set size summed over the processes, in MiB; `detail` names each process's share.
std::pair<double, int> pss_mib(pid_t root, std::string* detail = nullptr) {
  long long kib = 0;
  int count = 0;
  for (pid_t pid : processes_of(root)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // A pss still at -1 after the read means the rollup could not be read, for instance because
    // the process has ended; it is then neither summed nor counted.
    long long pss = -1, anon = 0, file = 0;
    for (std::string line; std::getline(rollup, line);) {
      // The colon is part of the match, so the "Pss_Anon:" and "Pss_File:" lines don't overwrite
      // the total. The offsets 4 and 9 skip the labels, and atoll() skips the padding.
      if (line.starts_with("Pss:")) pss = std::atoll(line.c_str() + 4);
      if (line.starts_with("Pss_Anon:")) anon = std::atoll(line.c_str() + 9);
      if (line.starts_with("Pss_File:")) file = std::atoll(line.c_str() + 9);
    }
    if (pss < 0) continue;
    kib += pss;
    ++count;
    if (detail)
      *detail += " " + name + "=" + std::to_string(pss / 1024) + "(anon " +
                 std::to_string(anon / 1024) + ", file " + std::to_string(file / 1024) + ")";
  }
  return {kib / 1024.0, count};
}

// Ends the whole process group found by processes_of(), asking first and killing later, then
// releases the pipe and the scratch folders. It must run once for each launch(), after any memory
// reading.
void finish(Child& child) {
  auto pids = processes_of(child.pid);
  for (pid_t pid : pids) kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    int status;
    // Reaps the root as soon as it ends. An unreaped child stays listed in /proc as a zombie, so
    // the set of pids would never become empty.
    waitpid(child.pid, &status, WNOHANG);
    pids = processes_of(child.pid);
    if (pids.empty()) break;
    // After about three seconds of SIGTERM being ignored, what is left is killed; the remaining
    // rounds, about two seconds more, let it disappear.
    if (i == 30)
      for (pid_t pid : pids) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  waitpid(child.pid, nullptr, WNOHANG);
  close(child.out);
  // With an error code given, a folder that can't be removed does not throw and stop the benchmark
  // run.
  std::error_code ignored;
  fs::remove_all(child.scratch, ignored);
}

// ---- figures -----------------------------------------------------------------------------

struct Stats {
  double min = 0, median = 0, max = 0;
  // Tells "no samples" apart from real zeros: triple() then prints "n/a", and the verdicts with a
  // target count it as missed.
  bool empty = true;
};

// Takes its argument by value because it sorts it, and callers still need their run order for
// ratios().
Stats stats(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  auto n = values.size();
  // An even count averages the two middle values: 1, 3, 5, 9 gives (3 + 5) / 2 = 4.
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.empty = false;
  return s;
}

// Divides entry by entry, so both lists must be in the same run order. The median of these is not
// the ratio of the medians: 10, 20 against 5, 20 gives 2 and 1, median 1.5, while the medians 15
// and 12.5 would give 1.2. A baseline of zero yields no entry, which avoids dividing by it.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return r;
}

std::string fmt(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

std::string triple(const Stats& s, int digits) {
  if (s.empty) return "n/a";
  return fmt(s.min, digits) + " / " + fmt(s.median, digits) + " / " + fmt(s.max, digits);
}

struct Row {
  std::string figure, ours, base, ratio, target, verdict;
};
// Shared by the sections, which append through row() in the order they run; main() prints it once
// they have finished.
std::vector<Row> rows;

void row(std::string figure, std::string ours, std::string base, std::string ratio,
         std::string target, std::optional<bool> met) {
  // No value for met means a figure without a target, and its verdict cell stays blank.
  rows.push_back({std::move(figure), std::move(ours), std::move(base), std::move(ratio),
                  std::move(target), met ? (*met ? "met" : "**missed**") : ""});
}

// ---- the page over HTTP, for the browser -----------------------------------------------------

// Chromium's stand-in for the injected page API: the same call shape, carried by fetch to the
// local server, which answers the connectivity check as the shell does here (offline).
constexpr const char* kBrowserShim =
    "<script>window.__KEHYS__={core:{invoke:(c,a)=>fetch('/__invoke',{method:'POST',"
    "body:JSON.stringify({cmd:c,args:a})}).then(r=>r.json())}};</script>";

// Serves the page to Chromium and records when its first script call arrives, the counterpart of
// the "first" line the other programs print.
struct PageServer {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  // Zero means no call has come yet. sample_startup() resets it before each launch and polls it
  // while the server's threads write it, hence the atomic.
  std::atomic<long long> first_call_ns{0};

  std::map<std::string, std::pair<std::string, std::string>> files;  // path: content, type

  // The built files, read once into memory, as the programs hold theirs.
  PageServer() {
    for (const auto& entry : fs::recursive_directory_iterator(BENCH_PAGE_DIR)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(file)), {});
      // Keys begin with a slash so that they match request paths directly: "assets/a.js" is stored
      // as "/assets/a.js".
      const std::string path = "/" + fs::relative(entry.path(), BENCH_PAGE_DIR).string();
      const std::string ext = entry.path().extension().string();
      std::string type = ext == ".html"  ? "text/html; charset=utf-8"
                         : ext == ".js"  ? "text/javascript; charset=utf-8"
                         : ext == ".css" ? "text/css; charset=utf-8"
                         : ext == ".svg" ? "image/svg+xml"
                         : ext == ".png" ? "image/png"
                                         : "application/octet-stream";
      if (path == "/index.html") {
        // Placed straight after the tag, 6 characters long, so that the shim has defined the page
        // API before later scripts run.
        if (auto at = content.find("<head>"); at != std::string::npos)
          content.insert(at + 6, kBrowserShim);
      }
      files[path] = {std::move(content), std::move(type)};
    }
    // The handlers only read the file map, which is filled before the server starts, so they need
    // no lock.
    http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = files.find(req.path == "/" ? "/index.html" : req.path);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.first, it->second.second.c_str());
    });
    http.Post("/__invoke", [this](const httplib::Request&, httplib::Response& res) {
      long long expected = 0;
      // The exchange succeeds only while the value is still 0, so later calls in the same run
      // leave the first time in place.
      first_call_ns.compare_exchange_strong(expected, now_ns());
      res.set_content(R"({"online":false})", "application/json");
    });
    // Bound before the thread starts, because the browser's URL is built from the port right after
    // construction.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  // The thread must have ended before the members its handlers use are destroyed.
  ~PageServer() {
    http.stop();
    thread.join();
  }
};

// The account API stand-in: every answer after 200 ms, many at once. A plain socket server:
// the packaged HTTP library listens with a backlog of 5, which turns 100 simultaneous
// connections into SYN retries of a second and more.
struct SlowAccountServer {
  int listener = -1;
  int port = 0;
  // Set by the destructor and read by the accepting thread between polls.
  std::atomic<bool> stopping{false};
  std::thread thread;

  static constexpr std::string_view kBody =
      R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://app.peltovarine.example/desktop/auth/callback?t=1","message":"Welcome"})";

  // Runs on a detached thread of its own for each connection and owns fd. Being static, it touches
  // no server object, so it may outlast the one that started it.
  static void answer(int fd) {
    std::string request;
    char chunk[4096];
    // Headers, then as many body bytes as Content-Length says.
    for (;;) {
      auto end = request.find("\r\n\r\n");
      if (end != std::string::npos) {
        // A request without the header counts as having no body and is complete at the blank line.
        std::size_t length = 0;
        // Header names are case-insensitive, so the search runs on a lower-case copy.
        std::string lower = request.substr(0, end);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (auto at = lower.find("content-length:"); at != std::string::npos)
          length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at byte 100 and a length
        // of 45, the request is complete at 149 bytes.
        if (request.size() >= end + 4 + length) break;
      }
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    // The delay blocks just this connection's thread, so 100 calls made together wait side by side
    // instead of adding up to 20 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        "Content-Length: " +
        std::to_string(kBody.size()) + "\r\n\r\n" + std::string(kBody);
    (void)send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    // Closing matches the "Connection: close" header; each request therefore needs a new
    // connection.
    close(fd);
  }

  SlowAccountServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    // The port is left at 0, so the kernel picks a free one at bind(); getsockname() then reads it
    // back for the caller.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1024);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    thread = std::thread([this] {
      while (!stopping) {
        // Waiting at most 100 ms at a time lets the loop notice stopping soon, even when nobody
        // connects.
        pollfd fd{listener, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) std::thread(answer, client).detach();
      }
    });
  }
  // The listener is closed only after the join, since the accepting thread still polls it until
  // then.
  ~SlowAccountServer() {
    stopping = true;
    thread.join();
    close(listener);
  }
};

// ---- benchmarks --------------------------------------------------------------------------

struct StartupSample {
  // Stays -1 when no first script was seen in time; startup_and_memory() then leaves the sample
  // out.
  double startup_ms = -1;
  double pss_mib = -1;
  int processes = 0;
  std::string detail;
};

// Runs one program from launch to clean-up. With a server, the mark is the time of the browser's
// first call to it; without one, it is the time the program prints itself.
StartupSample sample_startup(const std::vector<std::string>& argv, PageServer* server,
                             const std::vector<std::string>& env) {
  StartupSample sample;
  // Must come before the launch, or the previous run's time would be taken as this run's mark.
  if (server) server->first_call_ns = 0;
  std::vector<std::string> args = argv;
  fs::path profile;
  if (server) {
    // A fresh browser profile for every run.
    char pattern[] = "/tmp/pv-bench-chromium-XXXXXX";
    profile = mkdtemp(pattern);
    args.push_back("--user-data-dir=" + profile.string());
  }
  Child child = launch(args, env);
  long long mark = 0;
  if (server) {
    // The 1 ms polling does not blur the figure, because the server's handler took the time
    // itself.
    for (int i = 0; i < kMarkTimeoutMs && server->first_call_ns == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mark = server->first_call_ns;
  } else if (auto line = wait_line(child, "first ", kMarkTimeoutMs)) {
    mark = std::atoll(line->c_str());
  }
  if (mark > 0) {
    // Nanoseconds to milliseconds: a mark 350,000,000 ns after the start gives 350.0.
    sample.startup_ms = (mark - child.started_ns) / 1e6;
    // Treats the mark as a steady_clock time, which works because that clock is CLOCK_MONOTONIC on
    // Linux. Waiting until a moment, not for a duration, cancels any delay in noticing the mark.
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(mark)) +
        kIdleAfterFirstScript);
    // Read while the program still runs; after finish() there would be no processes to sum.
    auto [pss, count] = pss_mib(child.pid, &sample.detail);
    sample.pss_mib = pss;
    sample.processes = count;
  }
  // Reached with or without a mark, and before the profile is removed, so that the browser is no
  // longer writing into it.
  finish(child);
  if (!profile.empty()) {
    std::error_code ignored;
    fs::remove_all(profile, ignored);
  }
  return sample;
}

// Runs a program that prints one "report" line of JSON. Gives none for a timeout, an early exit,
// unreadable JSON or a report with an "error" entry, which the pages send when their script
// throws.
std::optional<json> run_report(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env = {}) {
  Child child = launch(argv, env);
  auto line = wait_line(child, "report ", kMarkTimeoutMs);
  finish(child);
  if (!line) return std::nullopt;
  // With exceptions off, bad input comes back as a discarded value instead of throwing.
  auto value = json::parse(*line, nullptr, false);
  if (value.is_discarded() || value.contains("error")) {
    note("report: " + *line);
    return std::nullopt;
  }
  return value;
}

// Without a GPU render node both our program and the baseline leave WebKit's GL compositing off
// (it would run on Mesa's software rasteriser); "bare-webkit-default" shows what WebKit's own
// default costs on such a machine. Chromium runs with --disable-gpu.
constexpr const char* kWebKitDefault = "PV_BENCH_WEBKIT_DEFAULT=1";

void startup_and_memory(const fs::path& bin, int runs) {
  PageServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  const std::vector<std::string> ours{(bin / "shell_harness").string(), "startup"};
  const std::vector<std::string> bare{(bin / "bare_webview").string(), "startup"};
  const std::vector<std::string> chromium{kChromium,
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--window-size=1180,760",
                                          "--app=" + url};
  struct Contender {
    std::string name;
    std::vector<std::string> argv;
    // Null for programs that print their own "first" line; set for the browser, whose first call
    // the server times.
    PageServer* server;
    std::vector<std::string> env;
  };
  const std::vector<Contender> contenders{
      {"ours", ours, nullptr, {}},
      {"bare", bare, nullptr, {}},
      {"chromium", chromium, &server, {}},
      {"bare-webkit-default", bare, nullptr, {kWebKitDefault}},
  };
  std::map<std::string, std::vector<StartupSample>> samples;
  for (int run = -1; run < runs; ++run) {  // run -1 warms the disk cache and is not counted
    // Contenders take turns within a run, so a slow change in the machine's load touches all of
    // them instead of just one.
    for (const auto& c : contenders) {
      auto s = sample_startup(c.argv, c.server, c.env);
      note(c.name + " run " + std::to_string(run) + ": first script " + fmt(s.startup_ms, 1) +
           " ms, PSS " + fmt(s.pss_mib, 1) + " MiB in " + std::to_string(s.processes) +
           " processes:" + s.detail);
      if (run >= 0 && s.startup_ms > 0) samples[c.name].push_back(s);
    }
  }
  // Pulls one field out of a contender's samples in run order; a name without samples gives an
  // empty list and so "n/a" cells.
  auto pick = [&](const std::string& name, auto field) {
    std::vector<double> v;
    for (const auto& s : samples[name]) v.push_back(field(s));
    return v;
  };
  auto start = [](const StartupSample& s) { return s.startup_ms; };
  auto mem = [](const StartupSample& s) { return s.pss_mib; };
  auto procs = [](const StartupSample& s) { return static_cast<double>(s.processes); };

  // Adds the row for a against b. The verdict uses the median of the per-run ratios: with a limit
  // of 1.05, ratios of 1.01, 1.03 and 1.20 pass on 1.03.
  auto compare = [&](const std::string& figure, auto field, int digits, const std::string& a,
                     const std::string& b, const std::string& label, double limit) {
    auto av = pick(a, field), bv = pick(b, field);
    auto r = stats(ratios(av, bv));
    row(figure, triple(stats(av), digits), label + " " + triple(stats(bv), digits), triple(r, 3),
        "<= " + fmt(limit, 2) + " x " + label, !r.empty && r.median <= limit);
  };
  compare("start-up to first script (ms)", start, 1, "ours", "bare", "bare", 1.05);
  compare("start-up to first script (ms)", start, 1, "ours", "chromium", "Chromium --app", 0.8);
  compare("memory, summed PSS at idle (MiB)", mem, 1, "ours", "bare", "bare", 1.05);
  compare("memory, summed PSS at idle (MiB)", mem, 1, "ours", "chromium", "Chromium --app", 0.7);
  // Shown for information, without a target: this baseline runs with another compositing setting
  // than ours.
  auto against_default = [&](const std::string& figure, auto field) {
    auto av = pick("ours", field), bv = pick("bare-webkit-default", field);
    row(figure + " [bare at WebKit's default compositing]", triple(stats(av), 1),
        "bare " + triple(stats(bv), 1), triple(stats(ratios(av, bv)), 3), "", std::nullopt);
  };
  against_default("start-up to first script (ms)", start);
  against_default("memory, summed PSS at idle (MiB)", mem);
  row("processes counted", triple(stats(pick("ours", procs)), 0),
      "bare " + triple(stats(pick("bare", procs)), 0) + "; Chromium " +
          triple(stats(pick("chromium", procs)), 0),
      "", "", std::nullopt);
}

void bridge(const fs::path& bin, int runs) {
  std::vector<double> ours_seq, bare_seq, ours_conc, bare_conc;
  int lost = 0, mismatched = 0, out_of_order = 0, failures = 0;
  for (int run = 0; run < runs; ++run) {
    auto ours = run_report({(bin / "shell_harness").string(), "bridge"});
    auto bare = run_report({(bin / "bare_webview").string(), "bridge"});
    // If either side fails, the whole run is dropped from both lists, which keeps the entries
    // paired for ratios().
    if (!ours || !bare) {
      ++failures;
      continue;
    }
    // The page reports milliseconds for 1,000 calls: dividing by 1000 gives one call, multiplying
    // by 1000 turns it into microseconds. 250 ms in total is thus 250 us per call.
    ours_seq.push_back((*ours)["sequentialMs"].get<double>() / 1000 * 1000);  // µs per call
    bare_seq.push_back((*bare)["sequentialMs"].get<double>() / 1000 * 1000);
    ours_conc.push_back((*ours)["concurrentMs"].get<double>());
    bare_conc.push_back((*bare)["concurrentMs"].get<double>());
    // These counts come from our program alone; the baseline's go to the progress notes but not
    // into the table.
    lost += (*ours)["lost"].get<int>();
    mismatched += (*ours)["mismatched"].get<int>();
    if (!(*ours)["inOrder"].get<bool>()) ++out_of_order;
    note("bridge run " + std::to_string(run) + ": ours " + ours->dump() + " bare " + bare->dump());
  }
  auto r1 = stats(ratios(ours_seq, bare_seq)), r2 = stats(ratios(ours_conc, bare_conc));
  row("bridge: 1,000 sequential round trips (us per call)", triple(stats(ours_seq), 1),
      "bare " + triple(stats(bare_seq), 1), triple(r1, 3), "<= 1.2 x bare",
      !r1.empty && r1.median <= 1.2);
  row("bridge: 100 concurrent round trips (ms per 100, mean of 20 rounds)",
      triple(stats(ours_conc), 2), "bare " + triple(stats(bare_conc), 2), triple(r2, 3),
      "<= 1.2 x bare", !r2.empty && r2.median <= 1.2);
  // Runs out of call order are shown but do not affect the verdict, whereas a run without a report
  // does.
  row("bridge: 2,000 concurrent calls, lost / wrong answer / runs not in call order",
      std::to_string(lost) + " / " + std::to_string(mismatched) + " / " +
          std::to_string(out_of_order),
      "", "", "none lost, each its own", lost == 0 && mismatched == 0 && failures == 0);
}

// Each program reports the median of its three calls; the ratio is taken run by run.
void images(const fs::path& bin, int runs) {
  std::vector<double> ours_new, bare_new, ours_rgba, bare_rgba;
  int ours_wrong = 0, bare_wrong = 0, failures = 0;
  for (int run = 0; run < runs; ++run) {
    auto ours = run_report({(bin / "shell_harness").string(), "images"});
    auto bare = run_report({(bin / "bare_webview").string(), "images"});
    if (!ours || !bare) {
      ++failures;
      continue;
    }
    ours_new.push_back((*ours)["newMs"].get<double>());
    bare_new.push_back((*bare)["newMs"].get<double>());
    ours_rgba.push_back((*ours)["rgbaMs"].get<double>());
    bare_rgba.push_back((*bare)["rgbaMs"].get<double>());
    ours_wrong += (*ours)["wrong"].get<int>();
    bare_wrong += (*bare)["wrong"].get<int>();
    note("images run " + std::to_string(run) + ": ours " + ours->dump() + " bare " + bare->dump());
  }
  // Timings mean little if the pixels came back wrong, so one bad read-back on either side, or one
  // missing report, fails all three rows.
  const bool sound = failures == 0 && ours_wrong == 0 && bare_wrong == 0;
  auto r1 = stats(ratios(ours_new, bare_new)), r2 = stats(ratios(ours_rgba, bare_rgba));
  row("image: one 1000 x 1000 RGBA Image.new call (ms, median of 3 calls)",
      triple(stats(ours_new), 1), "bare " + triple(stats(bare_new), 1), triple(r1, 3),
      "<= 2 x bare", sound && !r1.empty && r1.median <= 2.0);
  row("image: its rgba() read-back (ms, median of 3 calls)", triple(stats(ours_rgba), 1),
      "bare " + triple(stats(bare_rgba), 1), triple(r2, 3), "<= 2 x bare",
      sound && !r2.empty && r2.median <= 2.0);
  row("image: read-backs unlike the pixels sent / runs without a report",
      std::to_string(ours_wrong) + " / " + std::to_string(failures),
      "bare " + std::to_string(bare_wrong), "", "none", sound);
}

void accounts(const fs::path& bin, int runs) {
  SlowAccountServer server;
  const std::string env = "PV_BENCH_SERVICE=http://127.0.0.1:" + std::to_string(server.port);
  std::vector<double> single, concurrent, gap;
  int failed = 0, failures = 0;
  for (int run = 0; run < runs; ++run) {
    auto report = run_report({(bin / "shell_harness").string(), "accounts"}, {env});
    if (!report) {
      ++failures;
      continue;
    }
    note("accounts run " + std::to_string(run) + ": " + report->dump());
    single.push_back((*report)["singleMs"].get<double>());
    concurrent.push_back((*report)["concurrentMs"].get<double>());
    gap.push_back((*report)["maxGapMs"].get<double>());
    failed += (*report)["failed"].get<int>();
  }
  // Here the baseline is the same run's single call. If one call takes 210 ms and 100 together
  // take 315 ms, the ratio is 1.5; one after another they would come near 100.
  auto r = stats(ratios(concurrent, single));
  row("100 concurrent account calls, 200 ms server (ms total)", triple(stats(concurrent), 1),
      "one call " + triple(stats(single), 1), triple(r, 3), "<= 2 x one call",
      !r.empty && r.median <= 2.0 && failed == 0 && failures == 0);
  // Judged by the largest gap of any run, not the median, so one long stall is enough to miss the
  // target.
  auto g = stats(gap);
  row("longest UI main-loop gap meanwhile (ms)", triple(g, 2), "", "", "< 16 ms",
      !g.empty && g.max < 16.0);
}

// Google Benchmark repetitions: each benchmark's real time per iteration, one per repetition.
std::map<std::string, std::vector<double>> google_benchmark(const fs::path& program, int runs) {
  std::map<std::string, std::vector<double>> times;
  const fs::path out =
      fs::temp_directory_path() / ("pv-bench-" + program.filename().string() + ".json");
  std::string command = program.string() + " --benchmark_repetitions=" + std::to_string(runs) +
                        " --benchmark_enable_random_interleaving=true" +
                        " --benchmark_out_format=json --benchmark_out=" + out.string() +
                        " >/dev/null 2>&1";
  // A failure is only noted. If no readable JSON was left behind, the parse below is discarded and
  // the caller gets an empty map, which shows as "n/a".
  if (std::system(command.c_str()) != 0) note("failed: " + command);
  std::ifstream file(out);
  auto value = json::parse(file, nullptr, false);
  if (value.is_discarded()) return times;
  for (const auto& b : value["benchmarks"]) {
    // With repetitions, the output also holds aggregates such as mean and median; they are skipped
    // because stats() computes its own.
    if (b.value("run_type", "") != "iteration") continue;
    double t = b["real_time"].get<double>();
    std::string unit = b.value("time_unit", "ns");
    // Brings the library's time units to nanoseconds, so 2.5 us becomes 2500.
    double ns = unit == "us" ? t * 1e3 : unit == "ms" ? t * 1e6 : unit == "s" ? t * 1e9 : t;
    std::string name = b["run_name"].get<std::string>();
    // Cuts suffixes such as the one UseRealTime() adds: "AccountCall/real_time" is stored as
    // "AccountCall".
    times[name.substr(0, name.find('/'))].push_back(ns);
  }
  fs::remove(out);
  return times;
}

void micro(const fs::path& bin, int runs) {
  auto t = google_benchmark(bin / "micro_bench", runs);
  // Looking up a missing name yields an empty list, so a benchmark that did not run shows "n/a"
  // and misses any target it has.
  auto ns = [&](const std::string& name) { return t[name]; };
  auto us = [&](const std::string& name) {
    auto v = t[name];
    for (auto& x : v) x /= 1000;
    return v;
  };
  auto a = stats(ns("AccessCheckLocal"));
  // The slowest repetition has to stay under the limit, not just the median.
  row("access check, local page allowed (ns per call)", triple(a, 0), "", "", "< 1,000 ns",
      !a.empty && a.max < 1000);
  auto refused = stats(ns("AccessCheckRefused"));
  row("access check, foreign page refused (ns per call)", triple(refused, 0), "", "", "< 1,000 ns",
      !refused.empty && refused.max < 1000);
  auto get = us("AssetGetScript"), bare = us("BareBrotliScript");
  auto r = stats(ratios(get, bare));
  row("asset get of the page script (us)", triple(stats(get), 1),
      "bare Brotli " + triple(stats(bare), 1), triple(r, 3), "<= 1.1 x bare",
      !r.empty && r.median <= 1.1);
  row("URL parse of a dashboard address (ns)", triple(stats(ns("UrlParseDashboard")), 0), "", "",
      "", std::nullopt);
  row("record read, LoginPayload (ns)", triple(stats(ns("RecordReadLoginPayload")), 0), "", "", "",
      std::nullopt);
  row("record read, HandoffResponse body (ns)", triple(stats(ns("RecordReadHandoffResponse")), 0),
      "", "", "", std::nullopt);
  auto ms = [&](const std::string& name) {
    auto v = t[name];
    for (auto& x : v) x /= 1e6;
    return v;
  };
  auto bytes_read = ms("ByteArgumentsRead"), dom = ms("ByteArgumentsNlohmann");
  auto read = stats(bytes_read);
  // The target is an absolute time for our reader's median; the ratio to the DOM parse is shown
  // but not judged.
  row("16 MiB byte-array arguments read (ms)", triple(read, 1),
      "nlohmann DOM " + triple(stats(dom), 1), triple(stats(ratios(bytes_read, dom)), 3), "< 20 ms",
      !read.empty && read.median < 20);
  row("4,000,000-byte reply written (ms)", triple(stats(ms("ByteReplyWrite")), 1), "", "", "",
      std::nullopt);

  auto c = google_benchmark(bin / "account_call_bench", runs);
  auto call = c["AccountCall"], curl = c["BareCurlPost"];
  // Nanoseconds to microseconds in place, for both lists alike, so the ratio below is unaffected.
  for (auto* v : {&call, &curl})
    for (auto& x : *v) x /= 1000;
  auto rc = stats(ratios(call, curl));
  row("one account call, immediate local server (us)", triple(stats(call), 0),
      "bare libcurl POST " + triple(stats(curl), 0), triple(rc, 3), "", std::nullopt);
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo"), meminfo("/proc/meminfo"), load("/proc/loadavg");
  std::string model, line;
  while (std::getline(cpuinfo, line))
    if (line.starts_with("model name")) {
      // Skips the colon and the space after it. The loop stops at the first match, as the entry
      // repeats for each logical core.
      model = line.substr(line.find(':') + 2);
      break;
    }
  std::string mem;
  std::getline(meminfo, mem);
  // The first line of /proc/meminfo is the total memory in KiB; dividing by 1,048,576 below gives
  // GiB, so 16,777,216 prints as 16.0.
  long long kib = std::atoll(mem.c_str() + mem.find(':') + 1);
  std::string loadavg;
  std::getline(load, loadavg);
  char date[64];
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::gmtime(&now));
  // The nested searches find the third space of the load line, so "0.52 0.58 0.59 1/467 12345" is
  // cut to its three averages, "0.52 0.58 0.59".
  return std::string(date) + "; " + std::to_string(std::thread::hardware_concurrency()) +
         " logical cores (" + model + "); " + fmt(kib / 1048576.0, 1) + " GiB memory; load " +
         loadavg.substr(0, loadavg.find(' ', loadavg.find(' ', loadavg.find(' ') + 1) + 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_runner BIN_DIR [RUNS] [SECTIONS]\n");
    return 2;
  }
  // A killed browser can leave a connection the page server is still writing to; the default
  // action for that signal would end the whole runner.
  signal(SIGPIPE, SIG_IGN);
  const fs::path bin = argv[1];
  // Text that is not a number reads as 0 and is raised to one run.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // Sections are looked up as substrings, so their order in the argument has no effect; they run
  // in the fixed order below.
  const std::string sections = argc > 3 ? argv[3] : "startup,bridge,images,accounts,micro";
  // Read before the benchmarks start, so the load average shown is not the one they cause
  // themselves.
  const std::string before = machine();
  if (sections.find("startup") != std::string::npos) startup_and_memory(bin, runs);
  if (sections.find("bridge") != std::string::npos) bridge(bin, runs);
  if (sections.find("images") != std::string::npos) images(bin, runs);
  if (sections.find("accounts") != std::string::npos) accounts(bin, runs);
  if (sections.find("micro") != std::string::npos) micro(bin, runs);

  // Nothing is printed until all chosen sections are done, so the table comes out in one piece.
  std::printf("Machine: %s\n\n", before.c_str());
  std::printf(
      "Each cell: min / median / max over %d runs; ratios are ours / baseline, run by run.\n\n",
      runs);
  std::printf("| figure | ours | baseline | ratio | target | |\n|---|---|---|---|---|---|\n");
  for (const auto& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.ours.c_str(),
                r.base.c_str(), r.ratio.c_str(), r.target.c_str(), r.verdict.c_str());
  return 0;
}
