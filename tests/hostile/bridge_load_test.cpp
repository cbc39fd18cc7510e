// Load through the real bridge: both windows at once make 10,000 calls one after another and
// 500 at the same time, half answered on the UI thread and half from worker threads. Every call
// gets exactly its own reply, and the process's memory comes back to where it was.
#include <gtest/gtest.h>

#include <fstream>

#include "gtk/process.hpp"
#include "hostile/hostile_run.hpp"
#include "hostile/hostile_site.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

// Served to both windows, with `role` from the query telling them apart; only "main" opens the
// projection window. Numbers go where text is expected, so call 7 is refused with a text holding
// `7` in backticks, odd numbers through one command and even ones through the other. The burst
// counts from 20000, so its numbers never meet those of the sequential calls, 0 to 9999.
constexpr const char* kLoadPage = R"(<!doctype html><html><body>load
<script type="module">
const role = new URLSearchParams(location.search).get("role");
const core = window.__KEHYS__.core;
if (role === "main")
  await core.invoke("open_projection_window", { projectionUrl: "/dashboard/projection?role=projection" });
const tally = { issued: 0, replied: 0, foreign: 0, resolved: 0 };
// Each call is refused with a text that names its own number: a reply that went to another
// call would show.
async function call(i) {
  tally.issued++;
  try {
    if (i % 2) await core.invoke("desktop_login", { payload: { email: i, password: "p" } });
    else await core.invoke("open_handoff", { handoffUrl: i });
    tally.resolved++;
  } catch (e) {
    tally.replied++;
    if (typeof e !== "string" || !e.includes("`" + i + "`")) tally.foreign++;
  }
}
async function round() {
  const start = performance.now();
  for (let i = 0; i < 10000; i++) await call(i);
  const sequentialMs = performance.now() - start;
  const burst = performance.now();
  await Promise.all(Array.from({ length: 500 }, (_, i) => call(20000 + i)));
  return [sequentialMs, performance.now() - burst];
}
// A first round brings the allocators to their working size; the second is measured.
await round();
await fetch("/barrier?phase=before");
const [sequentialMs, concurrentMs] = await round();
await fetch("/barrier?phase=after");
tally.sequentialMs = sequentialMs;
tally.concurrentMs = concurrentMs;
await fetch("/report?from=" + role, { method: "POST", body: JSON.stringify(tally) });
</script></body></html>)";

// Gives -1 when the process has no status file or no such line in it, so a failed reading can't
// pass for a size.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   12345 kB", `substr(6)` drops the label; `stol` skips the blanks and stops
    // before the unit, giving 12345.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Holds each page at a phase until both windows have reached it; the last to arrive measures.
class Barrier {
 public:
  void arrive(const std::string& phase, pid_t pid) {
    std::unique_lock lock(mutex_);
    // Equality, not "at least": a further arrival at the same phase would pass through without
    // measuring again.
    if (++arrived_[phase] == 2) {
      // Read before the notify and under the lock, so the first window is still held by its
      // unanswered fetch and makes no calls meanwhile.
      rss_[phase] = resident_kib(pid);
      all_in_.notify_all();
    }
    // Waiting gives up the mutex, which lets the second request in. After 120 s a lone page is let
    // go with nothing measured.
    all_in_.wait_for(lock, 120s, [&] { return arrived_[phase] >= 2; });
  }
  long rss(const std::string& phase) {
    std::lock_guard lock(mutex_);
    // Looks before indexing, since `[]` would insert a 0 for a phase that was never measured.
    return rss_.contains(phase) ? rss_[phase] : -1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_in_;
  std::map<std::string, int> arrived_;
  std::map<std::string, long> rss_;
};

TEST(BridgeLoad, EveryCallGetsItsOwnReplyAndMemoryComesBack) {
  hostile::Site site;
  site.serve("/dashboard/load.html", kLoadPage);
  site.serve("/dashboard/projection", kLoadPage);
  Barrier barrier;
  // Set by the test's thread once the child runs, and read by the server's threads as pages
  // arrive.
  std::atomic<pid_t> app{-1};
  site.handle("/barrier", [&](const httplib::Request& req, httplib::Response& res) {
    barrier.arrive(req.get_param_value("phase"), app);
    res.set_content("ok", "text/plain");
  });

  hostile::prepare_app(site.proxy_url(),
                       "http://app.peltovarine.test/dashboard/load.html?role=main",
                       {{"HOSTILE_QUIET", "1"}});
  e2e::TempDir profile;
  e2e::Child child(HOSTILE_APP, profile.path());
  app = child.pid();
  Json main = site.wait_report("main", 240s);
  // Both pages leave the "after" phase together, so the second report needs less time.
  Json projection = site.wait_report("projection", 60s);
  auto finished = child.wait(1s);

  for (const auto& [name, tally] : {std::pair{"main", main}, std::pair{"projection", projection}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tally.is_object()) << finished.err;
    // Two rounds of 10,000 + 500 calls in each window.
    EXPECT_EQ(tally["issued"], 21'000);
    EXPECT_EQ(tally["replied"], 21'000);
    EXPECT_EQ(tally["resolved"], 0);
    EXPECT_EQ(tally["foreign"], 0);
    std::printf("%s: 10,000 sequential calls in %.0f ms, 500 concurrent in %.0f ms\n", name,
                tally["sequentialMs"].get<double>(), tally["concurrentMs"].get<double>());
  }
  const long before = barrier.rss("before");
  const long after = barrier.rss("after");
  std::printf("resident memory: %ld KiB before, %ld KiB after\n", before, after);
  ASSERT_GT(before, 0);
  // Allows 5% growth: 200,000 KiB before permits up to 210,000 after.
  EXPECT_LE(after, before + before / 20);
}

}  // namespace
