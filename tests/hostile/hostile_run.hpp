// Runs the real shell around the hostile site's pages and collects what reached its command
// handler and asset source.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk/process.hpp"
#include "hostile/hostile_site.hpp"

namespace hostile {

using namespace std::chrono_literals;

struct Run {
  std::vector<std::string> handled;  // the commands that reached the command handler
  std::vector<std::string> assets;   // the keys the asset source was asked for
  std::string out;
  int exit_code = 0;
  std::string err;
};

// The environment of the next app started: every request through `proxy`, the first page
// `start`, and of the optional variables (HOSTILE_THEN_URL, HOSTILE_THEN_AFTER_MS,
// HOSTILE_THEN_ON_SIGNAL, HOSTILE_QUIET) only those in `environment`, whatever an earlier test
// left.
inline void prepare_app(const std::string& proxy, const std::string& start,
                        const std::map<std::string, std::string>& environment = {}) {
  for (const char* name :
       {"HOSTILE_THEN_URL", "HOSTILE_THEN_AFTER_MS", "HOSTILE_THEN_ON_SIGNAL", "HOSTILE_QUIET"})
    unsetenv(name);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  setenv("http_proxy", proxy.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  setenv("HOSTILE_START_URL", start.c_str(), 1);
}

// The app running in the background on `start`, its standard output readable as it grows.
class RunningApp {
 public:
  RunningApp(const std::string& proxy, const std::string& start,
             const std::map<std::string, std::string>& environment = {})
      : prepared_((prepare_app(proxy, start, environment), true)),
        app_({HOSTILE_APP}, profile_.path() / "out", profile_.path() / "err", profile_.path()) {}

  [[nodiscard]] pid_t pid() const { return app_.pid(); }
  [[nodiscard]] std::string out() const { return e2e::read_file(profile_.path() / "out"); }
  [[nodiscard]] std::string err() const { return e2e::read_file(profile_.path() / "err"); }
  // Asks the shell to move the main window to HOSTILE_THEN_URL (with HOSTILE_THEN_ON_SIGNAL).
  void ask_then() const { kill(app_.pid(), SIGUSR2); }

  // Waits until `done` holds for the output so far, or the app ends, or `limit` passed (a bound
  // for a test gone wrong, far beyond what the work needs); says whether it held.
  bool wait_until(const std::function<bool(const std::string& out)>& done,
                  std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && app_.running()) {
      if (done(out())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done(out());
  }

  e2e::Finished stop() {
    const int exit_code = app_.stop();
    return {exit_code, out(), err()};
  }

 private:
  e2e::TempDir profile_;
  bool prepared_;
  e2e::Background app_;
};

// Runs the app on `start` in the background until `done` holds for its standard output so far
// (or it ended), then stops it; gives what it wrote.
inline e2e::Finished run_until(const std::string& proxy, const std::string& start,
                               const std::function<bool(const std::string& out)>& done,
                               const std::map<std::string, std::string>& environment = {}) {
  RunningApp app(proxy, start, environment);
  app.wait_until(done);
  return app.stop();
}

// Runs the app on `start` until the reports named in `from` are in (while its pages keep
// reporting), then stops it.
inline Run run_app(Site& site, const std::string& start, const std::vector<std::string>& from,
                   std::map<std::string, kehys::Json>& reports,
                   const std::map<std::string, std::string>& environment = {}) {
  site.clear();
  prepare_app(site.proxy_url(), start, environment);
  e2e::TempDir profile;
  e2e::Child child(HOSTILE_APP, profile.path());
  for (const auto& name : from) reports[name] = site.wait_report(name, 30s);
  auto finished = child.wait(1s);
  Run run;
  run.out = finished.out;
  run.exit_code = finished.exit_code;
  run.err = finished.err;
  std::istringstream lines(finished.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("HANDLED ")) run.handled.push_back(line.substr(8));
    if (line.starts_with("ASSET ")) run.assets.push_back(line.substr(6));
  }
  return run;
}

}  // namespace hostile
