// The page boundary under attack: a call carries the rights of the document that made it, in
// the top-level frame only. Foreign documents that keep calling while the next document loads
// (through a server redirect, or because the shell moves the window), a secret read from the
// page API, frames and documents without an origin of their own, and calls too large to carry:
// not one call reaches the handler. What the shell reads as a window's address is the document
// it shows, not the one it is about to load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "hostile/hostile_run.hpp"

namespace {

using hostile::run_app;
using kehys::Json;
using namespace std::chrono_literals;

constexpr const char* kService = "http://app.peltovarine.test";

// The race page, going after a while through a delayed redirect to `target`.
std::string race_through_redirect_to(const std::string& target) {
  const std::string redirect =
      "http://evil.test/go?to=" + httplib::detail::encode_query_param(target);
  return "http://evil.test/race.html?go=" + httplib::detail::encode_query_param(redirect);
}

// A slow answer for the next document: the old one keeps running all the while.
void serve_slowly(hostile::Site& site) {
  site.handle("/dashboard/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(3s);
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  site.handle("/go", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(1s);
    res.status = 302;
    res.set_header("Location", req.get_param_value("to"));
  });
}

TEST(PageBoundary, AForeignPageCallingThroughTheNextDocumentsLoadGetsNothing) {
  hostile::Site site;
  serve_slowly(site);
  const std::string slow = std::string(kService) + "/dashboard/slow";
  struct Case {
    const char* name;
    std::string start;
    std::string then;     // where the shell moves the window once the page is calling, if anywhere
    const char* arrival;  // the report that says the next document has shown
  };
  const std::vector<Case> cases = {
      {"a delayed redirect to a slow service page", race_through_redirect_to(slow), "", "arrived"},
      {"a delayed redirect to the service's signed-out page",
       race_through_redirect_to(std::string(kService) + "/desktop/auth/logged-out"), "",
       "index?desktop_logged_out=1"},
      {"the shell moving the window to a slow service page", "http://evil.test/race.html", slow,
       "arrived"},
      {"the shell moving the window to the local page", "http://evil.test/race.html",
       "kehys://localhost/index.html?desktop_logged_out=1", "index?desktop_logged_out=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clear();
    std::map<std::string, std::string> environment;
    if (!c.then.empty())
      environment = {{"HOSTILE_THEN_URL", c.then}, {"HOSTILE_THEN_ON_SIGNAL", "1"}};
    hostile::RunningApp app(site.proxy_url(), c.start, environment);
    const Json race = site.wait_report("race", 30s);
    ASSERT_TRUE(race.is_object()) << app.out() << app.err().substr(0, 2000);
    // The page keeps calling while the shell moves its window.
    if (!c.then.empty()) app.ask_then();
    ASSERT_TRUE(site.wait_report(c.arrival, 30s).is_object()) << c.arrival << " never came";
    const auto finished = app.stop();
    EXPECT_GT(race["sent"].get<int>(), 0);
    EXPECT_EQ(race["passed"], 0) << race;
    EXPECT_FALSE(finished.out.contains("HANDLED")) << finished.out;
  }
}

TEST(PageBoundary, ASecretReadFromTheApiOpensNothingToAFrameOfAServicePage) {
  hostile::Site site;
  site.handle("/stolen-frame.html", [&site](const httplib::Request&, httplib::Response& res) {
    const Json thief = site.report("thief");
    const std::string key = thief.is_object() && thief["key"].is_string() ? thief["key"] : "";
    res.set_content(hostile::frame_page(key, "stolen-frame"), "text/html");
  });
  std::map<std::string, Json> reports;
  auto run =
      run_app(site, "http://evil.test/thief.html", {"thief", "service", "stolen-frame"}, reports);
  ASSERT_TRUE(reports["stolen-frame"].is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(reports["thief"]["channel"], "undefined");
  EXPECT_EQ(reports["service"]["control"], (Json{{"online", true}}));
  const Json& frame = reports["stolen-frame"];
  EXPECT_EQ(frame["channel"], "undefined");
  for (const auto& [attempt, outcome] : frame["attempts"].items())
    EXPECT_TRUE(outcome.contains("rejected")) << attempt << ": " << outcome;
  // The service page's own call, and nothing of the frame's.
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});
}

TEST(PageBoundary, FramesWithoutAnOriginOfTheirOwnReachNothing) {
  hostile::Site site;
  std::map<std::string, Json> reports;
  auto run = run_app(site, std::string(kService) + "/dashboard/frames.html",
                     {"data-frame", "srcdoc-frame"}, reports);
  for (const char* name : {"data-frame", "srcdoc-frame"}) {
    SCOPED_TRACE(name);
    const Json& frame = reports[name];
    ASSERT_TRUE(frame.is_object()) << run.out << run.err.substr(0, 2000);
    EXPECT_EQ(frame["channel"], "undefined");
    EXPECT_EQ(frame["attempts"].size(), 5u);
    for (const auto& [attempt, outcome] : frame["attempts"].items())
      EXPECT_TRUE(outcome.contains("rejected")) << attempt << ": " << outcome;
  }
  EXPECT_EQ(run.handled, std::vector<std::string>{"desktop_check_connectivity main"});
}

TEST(PageBoundary, DataAndBlobDocumentsAreRefusedEveryCall) {
  hostile::Site site;
  // The harness opens the data: document itself: no page may navigate the top frame to one.
  const std::string data = "data:text/html," + hostile::percent_encoded(hostile::kHostilePage);
  std::map<std::string, Json> reports;
  auto run = run_app(site, data, {""}, reports);
  const Json& page = reports[""];  // an opaque origin has no host to report from
  ASSERT_TRUE(page.is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(page["calls"].size(), 6u);
  for (const auto& [command, outcome] : page["calls"].items())
    EXPECT_NE(outcome.dump().find("not allowed"), std::string::npos) << command << ": " << outcome;

  auto blob = run_app(site, std::string(kService) + "/dashboard/blob.html", {"blob"}, reports);
  ASSERT_TRUE(reports["blob"].is_object()) << blob.out << blob.err.substr(0, 2000);
  EXPECT_TRUE(reports["blob"]["page"].get<std::string>().starts_with("blob:"));
  for (const auto& [command, outcome] : reports["blob"]["calls"].items())
    EXPECT_NE(outcome.dump().find("not allowed"), std::string::npos) << command << ": " << outcome;
  EXPECT_TRUE(run.handled.empty());
  EXPECT_TRUE(blob.handled.empty());
}

// A service page that follows a link away (the service redirects it to a slow page of another
// origin under /dashboard/) and presents while the next page is still on its way.
constexpr const char* kPresentPage = R"(<!doctype html><html><body>present
<script>
addEventListener("load", async () => {
  const a = document.createElement("a");
  a.href = "/dashboard/away";
  document.body.append(a);
  a.click();
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const out = { page: location.href };
  try { out.present = await window.__KEHYS__.core.invoke("open_projection_window",
    { projectionUrl: "/dashboard/projection?deck=5" }); }
  catch (e) { out.present = { rejected: e }; }
  navigator.sendBeacon("http://report.test/report?from=present", JSON.stringify(out));
});
</script></body></html>)";

constexpr const char* kProjectionPage = R"(<!doctype html><html><body>projection
<script>navigator.sendBeacon("http://report.test/report?from=projection",
  JSON.stringify({ page: location.href }));</script></body></html>)";

TEST(PageBoundary, TheProjectionWindowOpensOnTheCallersOriginWhileItsWindowIsRedirectedAway) {
  hostile::Site site;
  serve_slowly(site);
  site.handle("/dashboard/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://evil.test/dashboard/slow");
  });
  // The next page arrives only once the service page has presented.
  site.handle("/dashboard/slow", [&site](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 600 && !site.report("present").is_object(); ++i)
      std::this_thread::sleep_for(100ms);
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  site.serve("/dashboard/present.html", kPresentPage);
  std::mutex mutex;
  std::vector<std::string> asked;  // every request for a projection page, with its host
  site.handle("/dashboard/projection", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    asked.push_back(req.target);  // absolute-form: the host, the path and the query
    res.set_content(kProjectionPage, "text/html");
  });
  std::map<std::string, Json> reports;
  auto run = run_app(site, std::string(kService) + "/dashboard/present.html",
                     {"present", "projection"}, reports);
  ASSERT_TRUE(reports["present"].is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(reports["present"]["present"], nullptr) << reports["present"];
  const std::string expected =
      std::string(kService) + "/dashboard/projection?deck=5&desktop=1&mode=extend";
  EXPECT_EQ(reports["projection"]["page"], expected);
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, std::vector<std::string>{expected});
}

TEST(PageBoundary, ThePresentersAddressIsWhereItsDocumentMovedTo) {
  // The projection window's base is the calling window's origin when its page is a dashboard
  // page: whether it is, is told by where the document moved, not where it was loaded.
  struct Case {
    const char* name;
    std::string start;
    std::string projection;
  };
  const std::string query = "/dashboard/projection?deck=5&desktop=1&mode=extend";
  const std::vector<Case> cases = {
      {"into the dashboard", "kehys://localhost/moving.html?to=/dashboard/decks/5",
       "kehys://localhost" + query},
      {"out of the dashboard", "kehys://localhost/dashboard/moving.html?to=/decks/5",
       std::string(kService) + query},
  };
  hostile::Site site;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.clear();
    // Until the page has reported and the projection window's first address has reached the
    // navigation handler.
    constexpr std::string_view kOpened = "NAVIGATION projection ";
    auto run = hostile::run_until(site.proxy_url(), c.start, [&](const std::string& out) {
      return out.find(kOpened) != std::string::npos && site.report("moving").is_object();
    });
    const auto at = run.out.find(kOpened);
    const std::string opened =
        at == std::string::npos
            ? ""
            : run.out.substr(at + kOpened.size(),
                             run.out.find(' ', at + kOpened.size()) - (at + kOpened.size()));
    const Json moving = site.report("moving");
    EXPECT_EQ(opened, c.projection) << run.out;
    ASSERT_TRUE(moving.is_object());
    EXPECT_TRUE(moving["page"].get<std::string>().ends_with("/decks/5#moved")) << moving;
    EXPECT_EQ(moving["present"], nullptr) << moving;
  }
}

// Calls every command it names; its answer carries "Content-Security-Policy: sandbox".
constexpr const char* kSandboxedPage = R"(<!doctype html><html><body>sandboxed
<script type="module">
const out = { origin: self.origin, calls: {} };
for (const [cmd, args] of [["desktop_check_connectivity", {}],
    ["plugin:path|resolve_directory", { directory: 1 }], ["plugin:app|version", {}]]) {
  try { out.calls[cmd] = { resolved: await window.__KEHYS__.core.invoke(cmd, args) }; }
  catch (e) { out.calls[cmd] = { rejected: String(e) }; }
}
await fetch("http://report.test/report?from=sandboxed", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

TEST(PageBoundary, ASandboxedDocumentAtAServiceAddressIsRefusedEveryCall) {
  hostile::Site site;
  for (const char* policy : {"sandbox allow-scripts", "sandbox allow-scripts allow-forms",
                             "default-src * 'unsafe-inline'; sandbox allow-scripts"}) {
    SCOPED_TRACE(policy);
    site.handle("/dashboard/sandboxed", [policy](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", policy);
      res.set_content(kSandboxedPage, "text/html");
    });
    std::map<std::string, Json> reports;
    auto run =
        run_app(site, std::string(kService) + "/dashboard/sandboxed", {"sandboxed"}, reports);
    const Json& page = reports["sandboxed"];
    ASSERT_TRUE(page.is_object()) << run.out << run.err.substr(0, 2000);
    EXPECT_EQ(page["origin"], "null");
    EXPECT_EQ(page["calls"].size(), 3u);
    for (const auto& [command, outcome] : page["calls"].items())
      EXPECT_NE(outcome.dump().find("not allowed"), std::string::npos)
          << command << ": " << outcome;
    EXPECT_TRUE(run.handled.empty()) << run.out;
  }
}

// The largest peak of resident memory the process has had so far, in KiB.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Floods the bridge: `calls` calls, `batch` at a time, each either with a command name of 64 MiB
// ("huge") or with arguments that bring it just under the size limit ("near"). Reports each
// batch's outcomes as it ends: the shell may move the window before the last one.
constexpr const char* kFloodPage = R"(<!doctype html><html><body>flood
<script type="module">
await fetch("/flood-ready");
const query = new URLSearchParams(location.search);
const calls = Number(query.get("calls")), batch = Number(query.get("batch"));
let command, args;
if (query.get("size") === "huge") {
  const big = "x".repeat(64 * 1024 * 1024);
  command = (i) => big + i;
  args = {};
} else {
  // The bridge's own world adds the origin, the address and line breaks; the call's number
  // stays on this side.
  const length = Number(query.get("limit")) - 16;
  const name = "plugin:app|version";
  const room = length - (self.origin.length + 1 + location.href.length + 1 + name.length + 1);
  command = () => name;
  args = { x: "y".repeat(room - JSON.stringify({ x: "" }).length) };
}
for (let start = 0; start < calls; start += batch) {
  const pending = [];
  for (let i = start; i < Math.min(calls, start + batch); i++) {
    // A refusal may repeat the command; its end says why.
    pending.push(window.__KEHYS__.core.invoke(command(i), args)
      .then(() => "resolved", (e) => String(e).slice(-300)));
  }
  // Every call of the batch has been handed over: the page's own script lets go of its process.
  fetch("/flood-issued");
  const outcomes = await Promise.all(pending);
  navigator.sendBeacon("http://report.test/report?from=flood-" + start, JSON.stringify({ outcomes }));
}
</script></body></html>)";

TEST(PageBoundary, AFloodOfCallsNeitherFillsNorStallsTheShell) {
  const std::string foreign = "http://evil.test/flood.html";
  const std::string service = std::string(kService) + "/dashboard/flood.html";
  const std::string near = "?size=near&calls=100&batch=50&limit=" + std::to_string(16 << 20);
  const std::string not_allowed = "not allowed on window \"main\"";
  const std::string too_long = "invoke message too long";
  const std::string in_flight = "too many invoke messages awaiting an answer";
  struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> batches;   // the reports of the batches
    std::vector<std::string> refusals;  // what each refused call may say
    bool some_resolve;                  // some calls may and must go through
  };
  const std::vector<Case> cases = {
      {"twelve calls of 64 MiB from a foreign page",
       foreign + "?size=huge&calls=12&batch=6",
       {"flood-0", "flood-6"},
       {not_allowed},
       false},
      {"twelve calls of 64 MiB from a service page",
       service + "?size=huge&calls=12&batch=6",
       {"flood-0", "flood-6"},
       {too_long},
       false},
      {"a hundred calls just under the limit from a foreign page",
       foreign + near,
       {"flood-0", "flood-50"},
       {not_allowed},
       false},
      {"a hundred calls just under the limit from a service page",
       service + near,
       {"flood-0", "flood-50"},
       {in_flight},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hostile::Site site;
    site.serve("/flood.html", kFloodPage);
    site.serve("/dashboard/flood.html", kFloodPage);
    std::atomic<pid_t> app{-1};
    std::atomic<long> before{-1};
    site.handle("/flood-ready", [&](const httplib::Request&, httplib::Response& res) {
      before = peak_resident_kib(app);
      res.set_content("ok", "text/plain");
    });
    std::atomic<long long> issued_ms{-1};
    std::atomic<std::size_t> batches_issued{0};
    site.handle("/flood-issued", [&](const httplib::Request&, httplib::Response& res) {
      issued_ms = now_ms();
      // The shell moves the window while the last batch's calls are on their way.
      if (++batches_issued == c.batches.size()) kill(app.load(), SIGUSR2);
      res.set_content("ok", "text/plain");
    });
    std::atomic<long long> arrived_ms{-1};
    std::atomic<long long> issued_before_arrival{-1};
    site.handle("/dashboard/after-flood", [&](const httplib::Request&, httplib::Response& res) {
      arrived_ms = now_ms();
      issued_before_arrival = issued_ms.load();
      res.set_content(hostile::kArrivedPage, "text/html");
    });
    hostile::prepare_app(site.proxy_url(), c.start,
                         {{"HOSTILE_THEN_URL", std::string(kService) + "/dashboard/after-flood"},
                          {"HOSTILE_THEN_ON_SIGNAL", "1"}});
    e2e::TempDir profile;
    e2e::Child child(HOSTILE_APP, profile.path());
    app = child.pid();
    const Json arrived = site.wait_report("arrived", 120s);
    const long after = peak_resident_kib(child.pid());
    auto finished = child.wait(1s);

    // Every batch that ended before the window moved: the first always does.
    ASSERT_TRUE(site.report(c.batches.front()).is_object())
        << finished.out << finished.err.substr(0, 2000);
    bool resolved = false;
    for (const auto& batch : c.batches) {
      const Json report = site.report(batch);
      for (const auto& outcome : report["outcomes"]) {
        const auto text = outcome.get<std::string>();
        resolved = resolved || text == "resolved";
        EXPECT_TRUE((c.some_resolve && text == "resolved") ||
                    std::ranges::any_of(c.refusals,
                                        [&](const auto& refusal) {
                                          return text.find(refusal) != std::string::npos;
                                        }))
            << batch << ": " << text;
      }
    }
    EXPECT_EQ(resolved, c.some_resolve);
    if (!c.some_resolve) {
      EXPECT_TRUE(finished.out.find("HANDLED") == std::string::npos) << finished.out;
    }

    ASSERT_GT(before, 0);
    std::printf("%s: peak resident memory %ld KiB before the calls, %ld KiB after\n", c.name,
                before.load(), after);
    EXPECT_LT(after - before, 256 * 1024);
    // The shell's navigation asked for meanwhile went out at once.
    ASSERT_TRUE(arrived.is_object()) << finished.out;
    long long asked_ms = -1;
    std::istringstream lines(finished.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("THEN ")) asked_ms = std::stoll(line.substr(5));
    }
    ASSERT_GT(asked_ms, 0) << finished.out;
    // A navigation waits for the page's own script to let go of its web process, however long
    // building its calls takes on a busy machine; the shell must add nothing after that.
    ASSERT_GT(issued_before_arrival, 0);
    const long long from_ms = std::max(asked_ms, issued_before_arrival.load());
    std::printf(
        "%s: the shell's navigation went out %lld ms after it was asked for, %lld ms after the "
        "page last handed over calls\n",
        c.name, arrived_ms - asked_ms, arrived_ms - issued_before_arrival.load());
    EXPECT_LT(arrived_ms - from_ms, 5000);
  }
}

// The largest call a page legitimately makes: the pixels of a 1000 x 1000 image, every byte
// written with three digits. One character more than the limit is refused. Two of the largest
// calls may await their answers at once, not three; once answered, they make room again. Each
// step is reported as it ends: a busy machine takes its time over them.
constexpr const char* kLargestCallPage = R"(<!doctype html><html><body>largest
<script type="module">
const out = {};
const step = (name) => navigator.sendBeacon("http://report.test/report?from=largest-step", name);
const { Image } = window.__KEHYS__.image;
try {
  const image = await Image.new(new Uint8Array(1000 * 1000 * 4).fill(255), 1000, 1000);
  out.image = await image.size();
} catch (e) { out.image = { rejected: String(e) }; }
step("image");
const limit = Number(new URLSearchParams(location.search).get("limit"));
// The bridge's own world adds the origin and the address to the call.
const room = limit - (self.origin.length + 1 + location.href.length + 1);
for (const [name, length] of [["fits", room], ["over", room + 1]]) {
  const text = JSON.stringify({ x: "" });
  const filler = "y".repeat(length - ("plugin:app|version".length + 1 + text.length));
  try { out[name] = { resolved: await window.__KEHYS__.core.invoke("plugin:app|version",
    { x: filler }) }; }
  catch (e) { out[name] = { rejected: String(e).slice(0, 200) }; }
  step(name);
}
const pixels = new Uint8Array(1000 * 1000 * 4).fill(255);
const make = () => Image.new(pixels, 1000, 1000).then(() => "resolved", (e) => String(e).slice(0, 200));
out.together = await Promise.all([make(), make(), make()]);
step("together");
out.afterwards = await make();
await fetch("http://report.test/report?from=largest", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

TEST(PageBoundary, TheLargestLegitimateCallPassesAndOneCharacterMoreIsRefused) {
  hostile::Site site;
  site.serve("/dashboard/largest.html", kLargestCallPage);
  std::map<std::string, Json> reports;
  // 16 MiB, the limit the README gives.
  auto run = run_app(site, std::string(kService) + "/dashboard/largest.html?limit=16777216",
                     {"largest"}, reports);
  const Json& largest = reports["largest"];
  ASSERT_TRUE(largest.is_object()) << run.out << run.err.substr(0, 2000);
  EXPECT_EQ(largest["image"], (Json{{"type", "Physical"}, {"width", 1000}, {"height", 1000}}));
  EXPECT_EQ(largest["fits"], (Json{{"resolved", "0.1.0"}}));
  ASSERT_TRUE(largest["over"].contains("rejected")) << largest["over"];
  EXPECT_TRUE(largest["over"]["rejected"].get<std::string>().starts_with("invoke message too long"))
      << largest["over"];
  const std::string in_flight =
      "too many invoke messages awaiting an answer: more than 33554432 bytes";
  EXPECT_EQ(largest["together"], (Json{"resolved", "resolved", in_flight}));
  EXPECT_EQ(largest["afterwards"], "resolved");
}

}  // namespace
