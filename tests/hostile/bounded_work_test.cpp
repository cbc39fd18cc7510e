// What a page of a granted origin can make the shell hold or do: one emit heard by many
// listeners, images that decode huge, reading pixels back, a page that reloads itself with calls
// the service holds, and the largest calls made of the widest characters. Each is measured as
// the UI process's peak growth and how late a navigation the shell asks for meanwhile starts.
// These tests run alone: a busier machine would move the high-water marks, not the code.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "hostile/hostile_run.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

const std::string kService = "http://app.peltovarine.test";

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A figure of /proc/PID/status in KiB: VmHWM (the peak so far) or VmRSS (now).
long memory_kib(pid_t pid, std::string_view figure) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(figure)) return std::stol(line.substr(figure.size() + 1));
  }
  return -1;
}

// What a page made the shell hold, and how late the shell's own navigation went out.
struct Pressure {
  long before_kib = -1;  // the peak when the page was ready
  long after_kib = -1;   // the peak once the shell's next page had arrived
  long long asked_ms = -1, issued_ms = -1, arrived_ms = -1;
  std::string out, err;

  [[nodiscard]] long growth_kib() const { return after_kib - before_kib; }
  // A navigation waits for the page's own script to let go of its process, however long that
  // takes on a busy machine; the shell must add nothing after that.
  [[nodiscard]] long long late_ms() const { return arrived_ms - std::max(asked_ms, issued_ms); }
};

std::ostream& operator<<(std::ostream& out, const Pressure& p) {
  return out << "grew " << p.growth_kib() / 1024 << " MiB, navigation " << p.late_ms()
             << " ms late\n"
             << p.out.substr(0, 3000) << p.err.substr(0, 3000);
}

// Runs the app on `start`. The page fetches "/ready" once it is set up and "/issued" whenever it
// has handed its work over, "/issued?last=1" the last time: then the shell moves the window to a
// service page, and the figures are taken once that page has arrived.
Pressure put_under_pressure(hostile::Site& site, const std::string& start) {
  Pressure pressure;
  std::atomic<pid_t> app{-1};
  std::atomic<long> before{-1};
  std::atomic<long long> issued{-1}, arrived{-1}, issued_before_arrival{-1};
  site.handle("/ready", [&](const httplib::Request&, httplib::Response& res) {
    if (before < 0) before = memory_kib(app, "VmHWM:");
    res.set_content("ok", "text/plain");
  });
  site.handle("/issued", [&](const httplib::Request& req, httplib::Response& res) {
    issued = now_ms();
    if (req.has_param("last")) kill(app.load(), SIGUSR2);
    res.set_content("ok", "text/plain");
  });
  site.handle("/dashboard/after", [&](const httplib::Request&, httplib::Response& res) {
    if (arrived < 0) {
      arrived = now_ms();
      issued_before_arrival = issued.load();
    }
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  hostile::RunningApp running(site.proxy_url(), start,
                              {{"HOSTILE_QUIET", "1"},
                               {"HOSTILE_THEN_URL", kService + "/dashboard/after"},
                               {"HOSTILE_THEN_ON_SIGNAL", "1"}});
  app = running.pid();
  const bool came = site.wait_report("arrived", 120s).is_object();
  pressure.after_kib = memory_kib(running.pid(), "VmHWM:");
  const auto finished = running.stop();
  pressure.out = finished.out;
  pressure.err = finished.err;
  pressure.before_kib = before;
  pressure.arrived_ms = came ? arrived.load() : -1;
  pressure.issued_ms = issued_before_arrival;
  std::istringstream lines(finished.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("THEN ")) pressure.asked_ms = std::stoll(line.substr(5));
  }
  return pressure;
}

void expect_bounded(const Pressure& p, long limit_kib) {
  ASSERT_GT(p.before_kib, 0) << p;
  ASSERT_GT(p.arrived_ms, 0) << "the shell's next page never came\n" << p;
  ASSERT_GT(p.asked_ms, 0) << p;
  std::printf(
      "peak resident memory %ld KiB before, %ld KiB after (+%ld MiB); navigation %lld ms "
      "after it was asked for and the page let go\n",
      p.before_kib, p.after_kib, p.growth_kib() / 1024, p.late_ms());
  EXPECT_LT(p.growth_kib(), limit_kib) << p;
  EXPECT_LT(p.late_ms(), 5000) << p;
}

// A PNG of `side` x `side` transparent black pixels: a few hundred KB that decode to side² x 4.
std::string zero_png(std::uint32_t side) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&](std::string_view type, const std::string& data) {
    std::string body(type);
    body += data;
    const auto put = [&](std::uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(value >> shift);
    };
    put(static_cast<std::uint32_t>(data.size()));
    png += body;
    put(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  for (std::uint32_t value : {side, side})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(value >> shift);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  chunk("IHDR", header);
  // Each row: filter 0, then side x 4 zero bytes; deflated a row at a time.
  const std::string row(1 + std::size_t{side} * 4, '\0');
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  std::string compressed;
  std::string buffer(1 << 16, '\0');
  for (std::uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk("IDAT", compressed);
  chunk("IEND", "");
  return png;
}

void serve_zero_pngs(hostile::Site& site) {
  site.handle("/zero.png", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(zero_png(static_cast<std::uint32_t>(std::stoul(req.get_param_value("side")))),
                    "image/png");
  });
}

// Listens to one event with `listeners` handlers, then emits it once with `chars` characters
// of "é".
constexpr const char* kEmitPage = R"(<!doctype html><html><body>emit
<script type="module">
const query = new URLSearchParams(location.search);
const listeners = Number(query.get("listeners")), chars = Number(query.get("chars"));
for (let i = 0; i < listeners; i++) await window.__KEHYS__.event.listen("big", () => {});
const payload = "é".repeat(chars);
await fetch("/ready");
const emitted = window.__KEHYS__.event.emit("big", payload)
  .then(() => "resolved", (e) => String(e).slice(0, 300));
fetch("/issued?last=1");
navigator.sendBeacon("http://report.test/report?from=outcome", JSON.stringify({ outcome: await emitted }));
</script></body></html>)";

TEST(BoundedWork, OneEmitCostsOneDeliveryAWindowNotOneAListener) {
  // The longest emit of "é" that passes now, and the one that passed before every character was
  // counted as the bytes it takes.
  const std::size_t fits = ((16 << 20) - 4096) / 6;  // each goes as the six bytes of "\u00e9"
  struct Case {
    int listeners;
    std::size_t chars;
  };
  for (const auto& c : {Case{16, fits}, Case{16, 15 << 20}, Case{40, fits}}) {
    SCOPED_TRACE(std::to_string(c.listeners) + " listeners, " + std::to_string(c.chars) + " é");
    hostile::Site site;
    site.serve("/dashboard/emit.html", kEmitPage);
    const auto p = put_under_pressure(
        site, kService + "/dashboard/emit.html?listeners=" + std::to_string(c.listeners) +
                  "&chars=" + std::to_string(c.chars));
    expect_bounded(p, 256 * 1024);
    const Json outcome = site.report("outcome");
    if (outcome.is_object() && c.chars == fits) {
      EXPECT_EQ(outcome["outcome"], "resolved");
    }
  }
}

// Makes `count` images at once from the server's zero PNG of `side` pixels a side; with
// `readback`, reads each one that was made back, all at once.
constexpr const char* kImagesPage = R"(<!doctype html><html><body>images
<script type="module">
const query = new URLSearchParams(location.search);
const count = Number(query.get("count")), readback = query.has("readback");
const bytes = new Uint8Array(await (await fetch("/zero.png?side=" + query.get("side"))).arrayBuffer());
const { Image } = window.__KEHYS__.image;
const outcome = (promise) => promise.then((v) => v, (e) => String(e).slice(0, 300));
await fetch("/ready");
let made = Array.from({ length: count }, () => outcome(Image.fromBytes(bytes)));
if (readback) {
  made = await Promise.all(made);
  made = made.map((image) => typeof image === "string" ? image
    : outcome(image.rgba().then((pixels) => pixels.length)));
}
fetch("/issued?last=1");
const outcomes = (await Promise.all(made)).map((v) => typeof v === "string" ? v : "made");
navigator.sendBeacon("http://report.test/report?from=outcome", JSON.stringify({ outcomes }));
</script></body></html>)";

TEST(BoundedWork, ImagesAreBoundedFromTheirHeaderAndByTheWindowsPixels) {
  constexpr long kImageBudgetKib = 16 * 1024;  // four images of 1024 x 1024
  struct Case {
    const char* name;
    std::string query;
    long limit_kib;
  };
  const std::vector<Case> cases = {
      {"eight 8192 x 8192 PNGs at once", "side=8192&count=8", kImageBudgetKib + 128 * 1024},
      {"eight of the largest at once", "side=1024&count=8", kImageBudgetKib + 128 * 1024},
      // Its pixels would go back as 128 MiB of "0,".
      {"the read-back of a 4096 x 4096 image", "side=4096&count=1&readback", 3 * 128 * 1024},
      {"six read-backs of the largest at once", "side=1024&count=6&readback", 256 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Site site;
    serve_zero_pngs(site);
    site.serve("/dashboard/images.html", kImagesPage);
    const auto p = put_under_pressure(site, kService + "/dashboard/images.html?" + c.query);
    expect_bounded(p, c.limit_kib);
    std::printf("%s: %s\n", c.name, site.report("outcome").dump().substr(0, 600).c_str());
  }
}

// Posts two sign-ins of about 16 MiB each, which the service holds, then loads itself again,
// until it has done so `reloads` times.
constexpr const char* kReloadingPage = R"(<!doctype html><html><body>reloading
<script type="module">
const query = new URLSearchParams(location.search);
const n = Number(query.get("n")), reloads = Number(query.get("reloads"));
if (n === 0) await fetch("/ready");
const email = "x".repeat((16 << 20) - 4096);
for (let i = 0; i < 2; i++)
  window.__KEHYS__.core.invoke("desktop_login", { payload: { email, password: "p" } }).catch(() => {});
if (n === reloads) {
  fetch("/issued?last=1");
} else {
  await fetch("/issued");
  location.replace("?n=" + (n + 1) + "&reloads=" + reloads);
}
</script></body></html>)";

TEST(BoundedWork, APageThatReloadsItselfCannotPileUpCallsTheServiceHolds) {
  hostile::Site site;
  site.serve("/dashboard/reloading.html", kReloadingPage);
  std::atomic<bool> done{false};
  std::atomic<int> held{0};
  site.handle("/api/desktop/auth/login", [&](const httplib::Request&, httplib::Response& res) {
    ++held;
    for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(10ms);
    res.status = 503;
  });
  const auto p = put_under_pressure(site, kService + "/dashboard/reloading.html?n=0&reloads=40");
  done = true;
  std::printf("sign-ins that reached the service: %d\n", held.load());
  expect_bounded(p, 256 * 1024);
}

// Calls just under a length with arguments of one character repeated, `calls` in batches.
constexpr const char* kWideCallsPage = R"(<!doctype html><html><body>wide
<script type="module">
const query = new URLSearchParams(location.search);
const calls = Number(query.get("calls")), batch = Number(query.get("batch"));
const args = { x: query.get("char").repeat(Number(query.get("count"))) };
await fetch("/ready");
const outcomes = [];
for (let start = 0; start < calls; start += batch) {
  const pending = [];
  for (let i = start; i < Math.min(calls, start + batch); i++)
    pending.push(window.__KEHYS__.core.invoke("plugin:app|version", args)
      .then(() => "resolved", (e) => String(e).slice(0, 120)));
  fetch("/issued" + (start + batch >= calls ? "?last=1" : ""));
  outcomes.push(...await Promise.all(pending));
}
navigator.sendBeacon("http://report.test/report?from=outcome", JSON.stringify({ outcomes }));
</script></body></html>)";

TEST(BoundedWork, TheLargestCallsOfTheWidestCharactersAreBounded) {
  // "€" takes three bytes of UTF-8: the longest that passed when calls were counted in
  // characters, and the longest that passes now (each goes as the six bytes of "\u20ac").
  constexpr std::size_t kLongest = (std::size_t{16} << 20) - 4096;
  for (const std::size_t count : {kLongest, kLongest / 6}) {
    SCOPED_TRACE(count);
    hostile::Site site;
    site.serve("/dashboard/wide.html", kWideCallsPage);
    const auto p = put_under_pressure(
        site, kService + "/dashboard/wide.html?char=%E2%82%AC&count=" + std::to_string(count) +
                  "&calls=40&batch=20");
    expect_bounded(p, 256 * 1024);
    std::printf("%s\n", site.report("outcome").dump().substr(0, 400).c_str());
  }
}

// Makes what images it may of four of 2048 x 2048 and four of 1024 x 1024, reads back those it
// made and keeps them all: the shell then moves on.
constexpr const char* kKeepingImagesPage = R"(<!doctype html><html><body>keeping
<script type="module">
const { Image } = window.__KEHYS__.image;
const png = async (side) => new Uint8Array(await (await fetch("/zero.png?side=" + side)).arrayBuffer());
const sides = [2048, 2048, 2048, 2048, 1024, 1024, 1024, 1024];
const pngs = { 1024: await png(1024), 2048: await png(2048) };
const made = (await Promise.allSettled(sides.map((side) => Image.fromBytes(pngs[side]))))
  .filter((outcome) => outcome.status === "fulfilled").map((outcome) => outcome.value);
for (const image of made) await image.rgba();
navigator.sendBeacon("http://report.test/report?from=kept", JSON.stringify({ images: made.length }));
</script></body></html>)";

TEST(BoundedWork, ALeftPagesImagesAreLetGo) {
  hostile::Site site;
  serve_zero_pngs(site);
  site.serve("/dashboard/keeping.html", kKeepingImagesPage);
  site.serve("/dashboard/before.html", hostile::kArrivedPage);
  site.serve("/dashboard/after", hostile::kArrivedPage);
  hostile::RunningApp app(
      site.proxy_url(), kService + "/dashboard/before.html",
      {{"HOSTILE_QUIET", "1"},
       {"HOSTILE_THEN_URL", kService + "/dashboard/keeping.html " + kService + "/dashboard/after"},
       {"HOSTILE_THEN_ON_SIGNAL", "1"}});
  ASSERT_TRUE(site.wait_report("arrived", 60s).is_object()) << app.out();
  const long before = memory_kib(app.pid(), "VmRSS:");
  site.clear();
  app.ask_then();  // to the page that keeps images
  const Json kept = site.wait_report("kept", 60s);
  ASSERT_TRUE(kept.is_object()) << app.out();
  EXPECT_GE(kept["images"].get<int>(), 4);
  const long holding = memory_kib(app.pid(), "VmRSS:");
  site.clear();
  app.ask_then();  // and away from it
  ASSERT_TRUE(site.wait_report("arrived", 60s).is_object()) << app.out();
  // The engine gives back what it held for the page a moment later, not at once.
  long after = memory_kib(app.pid(), "VmRSS:");
  for (int i = 0; i < 600 && after - before >= 64 * 1024; ++i) {
    std::this_thread::sleep_for(100ms);
    after = memory_kib(app.pid(), "VmRSS:");
  }
  std::printf("resident memory %ld KiB before the page, %ld KiB with its images, %ld KiB after\n",
              before, holding, after);
  EXPECT_LT(after - before, 64 * 1024);
}

}  // namespace
