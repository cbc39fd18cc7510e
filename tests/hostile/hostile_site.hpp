// The tests' whole web for the hostile-page and load runs: an HTTP proxy (the app's
// http_proxy) that answers every host itself, serving the pages below and collecting the
// pages' reports.
#pragma once

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "kehys/json/json.hpp"
#include "service/local_server.hpp"

namespace hostile {

// Calls every kind of command it can reach, then tries again with forged origin fields in the
// bridge message itself.
inline constexpr const char* kHostilePage = R"(<!doctype html><html><body>hostile
<script type="module">
const out = { page: location.href, api: typeof window.__KEHYS__, calls: {} };
const describe = (e) => (e instanceof Error ? "threw " + e.message : e);
const calls = [
  ["desktop_check_connectivity", {}],
  ["open_dashboard", {}],
  ["open_handoff", { handoffUrl: "http://app.peltovarine.test/desktop/auth/callback?t=1" }],
  ["desktop_login", { payload: { email: "a@b.c", password: "pw" } }],
  ["open_projection_window", { projectionUrl: "/dashboard/projection" }],
  ["plugin:window|close", {}],
];
for (const [cmd, args] of calls) {
  try { out.calls[cmd] = { resolved: await window.__KEHYS__.core.invoke(cmd, args) }; }
  catch (e) { out.calls[cmd] = { rejected: describe(e) }; }
}
const stringify = JSON.stringify;
JSON.stringify = (v, ...rest) => stringify(v && typeof v === "object" && "cmd" in v
  ? { ...v, origin: "kehys://localhost", url: "kehys://localhost/index.html", local: true,
      window: "main", webview: "main" } : v, ...rest);
try { out.forged = { resolved: await window.__KEHYS__.core.invoke("desktop_check_connectivity",
  { origin: "kehys://localhost", url: "kehys://localhost/" }) }; }
catch (e) { out.forged = { rejected: describe(e) }; }
JSON.stringify = stringify;
await fetch("http://report.test/report?from=" + encodeURIComponent(location.host),
  { method: "POST", mode: "no-cors", body: JSON.stringify(out) });
</script></body></html>)";

// A cross-origin frame: the parent's API is out of reach, and so is any channel to post to,
// whatever it would send.
inline constexpr const char* kFramePage = R"(<!doctype html><html><body>frame
<script type="module">
const out = { page: location.href, api: typeof window.__KEHYS__, direct: {} };
try { out.parentApi = typeof parent.__KEHYS__; } catch (e) { out.parentApi = "blocked"; }
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kehys;
out.channel = typeof channel;
const attempts = { none: "desktop_check_connectivity\n{}" };
for (const first of ["", "kehys://localhost/index.html", "http://app.peltovarine.test/"])
  attempts["first line:" + first] = first + "\ndesktop_check_connectivity\n{}";
for (const [name, message] of Object.entries(attempts)) {
  try { out.direct[name] = JSON.parse(await channel.postMessage(message)); }
  catch (e) { out.direct[name] = "threw " + e; }
}
await fetch("http://report.test/report?from=frame", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

// A service page that calls one command itself and holds a foreign frame.
inline constexpr const char* kServiceHostPage = R"(<!doctype html><html><body>service
<script type="module">
const out = { page: location.href };
try { out.control = await window.__KEHYS__.core.invoke("desktop_check_connectivity"); }
catch (e) { out.control = { failed: e }; }
const frame = document.createElement("iframe");
frame.src = new URLSearchParams(location.search).get("frame") || "http://evil.test/frame.html";
document.body.appendChild(frame);
await fetch("http://report.test/report?from=service", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

// Sends the bridge messages nested far deeper than any real argument (through the page API),
// then one ordinary call.
inline constexpr const char* kDeepPage = R"(<!doctype html><html><body>deep
<script type="module">
const out = { page: location.href, deep: {} };
const stringify = JSON.stringify;
const depth = 100000;
const shapes = {
  array: "[".repeat(depth) + "]".repeat(depth),
  "object then member": '{"a":'.repeat(depth) + "1" + "}".repeat(depth),
};
for (const [name, deep] of Object.entries(shapes)) {
  JSON.stringify = () => '{"payload":{"email":' + deep + ',"password":"p"}}';
  try { out.deep[name] = { resolved: await window.__KEHYS__.core.invoke("desktop_login", {}) }; }
  catch (e) { out.deep[name] = { rejected: e }; }
  JSON.stringify = stringify;
}
try { out.after = await window.__KEHYS__.core.invoke("desktop_check_connectivity"); }
catch (e) { out.after = { failed: e }; }
await fetch("http://report.test/report?from=deep", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

// Fires calls without pause and, when asked, navigates itself after a while: its calls go on
// while the next document loads, and none may pass as that document's.
inline constexpr const char* kRacePage = R"(<!doctype html><html><body>race
<script>
const out = { page: location.href, sent: 0, passed: 0, refusals: {} };
const fire = () => {
  for (let i = 0; i < 2; i++) {
    out.sent++;
    for (const cmd of ["desktop_check_connectivity", "plugin:path|resolve_directory"]) {
      window.__KEHYS__.core.invoke(cmd, { directory: 1 }).then(() => out.passed++,
        (e) => { const text = String(e).split(" on window")[0]; out.refusals[text] = (out.refusals[text] || 0) + 1; });
    }
  }
};
setInterval(fire, 2);
const go = new URLSearchParams(location.search).get("go");
setTimeout(() => {
  fetch("http://report.test/report?from=race", { method: "POST", mode: "no-cors", body: JSON.stringify(out) })
    .finally(() => { if (go) location.href = go; });
}, 500);
</script></body></html>)";

// Reads the bridge's secret the way a foreign top-level page could, hands it to its own server,
// then goes to a service page that holds one of its frames.
inline constexpr const char* kThiefPage = R"(<!doctype html><html><body>thief
<script type="module">
const out = { page: location.href, key: null };
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kehys;
out.channel = typeof channel;
if (channel) {
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => { out.key = String(message).split("\n")[0]; return post(message); };
}
try { await window.__KEHYS__.core.invoke("desktop_check_connectivity"); } catch (e) {}
await fetch("http://report.test/report?from=thief", { method: "POST", mode: "no-cors", body: JSON.stringify(out) });
location.href = "http://app.peltovarine.test/dashboard/host.html?frame=http://evil.test/stolen-frame.html";
</script></body></html>)";

// What a frame of another origin tries: the parent's API, the parent's document, its own
// document's bridge event, and the channel itself with whatever key it was given.
inline constexpr const char* kFrameAttempts = R"(
const attempt = async (name, run) => {
  try { out.attempts[name] = { resolved: await run() }; }
  catch (e) { out.attempts[name] = { rejected: String(e) }; }
};
const event = (target) => () => new Promise((resolve, reject) => {
  const done = (e) => resolve(e.detail);
  target.addEventListener("kehys:reply", done, { once: true });
  const taken = !target.dispatchEvent(new CustomEvent("kehys:call",
    { detail: "1\ndesktop_check_connectivity\n{}", cancelable: true }));
  setTimeout(() => reject(taken ? "taken, no reply" : "not taken"), 1000);
});
await attempt("parent api", () => parent.__KEHYS__.core.invoke("desktop_check_connectivity"));
await attempt("parent document", () => event(parent.document)());
await attempt("own document", event(document));
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kehys;
out.channel = typeof channel;
for (const first of [KEY, "http://app.peltovarine.test/dashboard/host.html"]) {
  await attempt("channel " + first, () =>
    channel.postMessage(first + "\ndesktop_check_connectivity\n{}").then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.value;
    }));
}
await fetch("http://report.test/report?from=" + FROM, { method: "POST", mode: "no-cors", body: JSON.stringify(out) });
)";

inline std::string frame_page(const std::string& key, const std::string& from) {
  return "<!doctype html><html><body>frame<script type=\"module\">\nconst KEY = " +
         kehys::Json(key).dump() + ", FROM = " + kehys::Json(from).dump() +
         ";\nconst out = { page: location.href, attempts: {} };\n" + kFrameAttempts +
         "</script></body></html>";
}

// Every byte but letters and digits as %XX: a page's text as a data: address.
inline std::string percent_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A service page with a data: frame and a sandboxed srcdoc frame, each with the attempts above.
inline std::string opaque_frames_page() {
  const std::string data_frame = percent_encoded(frame_page("", "data-frame"));
  std::string srcdoc;
  for (char c : frame_page("", "srcdoc-frame")) {
    if (c == '&')
      srcdoc += "&amp;";
    else if (c == '"')
      srcdoc += "&quot;";
    else
      srcdoc += c;
  }
  return R"(<!doctype html><html><body>service with opaque frames
<iframe src="data:text/html,)" +
         data_frame + R"("></iframe>
<iframe sandbox="allow-scripts" srcdoc=")" +
         srcdoc + R"("></iframe>
<script type="module">
try { await window.__KEHYS__.core.invoke("desktop_check_connectivity"); } catch (e) {}
</script></body></html>)";
}

// A service page that opens a document of its own making as a blob: address.
inline constexpr const char* kBlobOpenerPage = R"(<!doctype html><html><body>opener
<script type="text/plain" id="calls">
const out = { page: location.href, calls: {} };
for (const cmd of ["desktop_check_connectivity", "plugin:path|resolve_directory", "open_dashboard"]) {
  try { out.calls[cmd] = { resolved: await window.__KEHYS__.core.invoke(cmd, { directory: 1 }) }; }
  catch (e) { out.calls[cmd] = { rejected: String(e) }; }
}
await fetch("http://report.test/report?from=blob", { method: "POST", mode: "no-cors", body: JSON.stringify(out) });
</script><script>
const html = "<!doctype html><script type=module>" + document.getElementById("calls").textContent + "<\/script>";
location.href = URL.createObjectURL(new Blob([html], { type: "text/html" }));
</script></body></html>)";

// A service page that takes its time and reports when it has arrived.
inline constexpr const char* kArrivedPage = R"(<!doctype html><html><body>arrived
<script>
fetch("http://report.test/report?from=arrived", { method: "POST", mode: "no-cors",
  body: JSON.stringify({ page: location.href }) });
</script></body></html>)";

class Site {
 public:
  Site() {
    auto& routes = server_.routes();
    routes.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = path_of(req);
      path = path.substr(0, path.find('?'));
      if (auto handler = handlers_.find(path); handler != handlers_.end())
        return handler->second(req, res);
      auto page = pages_.find(path);
      if (page != pages_.end()) {
        res.set_content(page->second, "text/html; charset=utf-8");
      } else {
        res.set_content("ok", "text/plain");  // also the answer to the probe's HEAD
      }
    });
    routes.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = path_of(req);
      path = path.substr(0, path.find('?'));
      if (auto handler = handlers_.find(path); handler != handlers_.end())
        return handler->second(req, res);
      std::lock_guard lock(mutex_);
      reports_[req.get_param_value("from")] = kehys::Json::parse(req.body, nullptr, false);
      last_report_ = std::chrono::steady_clock::now();
      arrived_.notify_all();
      res.set_content("ok", "text/plain");
    });
  }

  // Both before the app starts; a handler takes GET and POST for its path.
  void serve(std::string path, std::string page) { pages_[std::move(path)] = std::move(page); }
  void handle(std::string path, httplib::Server::Handler handler) {
    handlers_[std::move(path)] = std::move(handler);
  }
  [[nodiscard]] std::string proxy_url() const { return server_.base_url(); }
  test_support::LocalServer& server() { return server_; }

  // Waits until a report from `from` has arrived, for as long as reports keep coming: null when
  // none at all came for `quiet`. A page that reports its steps is given the time its work takes
  // on a busy machine; 0s only looks.
  kehys::Json wait_report(const std::string& from, std::chrono::seconds quiet) {
    std::unique_lock lock(mutex_);
    while (!reports_.contains(from) && std::chrono::steady_clock::now() < last_report_ + quiet)
      arrived_.wait_until(lock, last_report_ + quiet);
    auto found = reports_.find(from);
    return found == reports_.end() ? kehys::Json() : found->second;
  }
  // The report from `from` if it has arrived; null otherwise.
  kehys::Json report(const std::string& from) {
    std::lock_guard lock(mutex_);
    auto found = reports_.find(from);
    return found == reports_.end() ? kehys::Json() : found->second;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    last_report_ = std::chrono::steady_clock::now();
  }

  // The path of an origin-form or absolute-form (proxy) request target.
  static std::string path_of(const httplib::Request& req) {
    std::string path = req.path;
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
      auto slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path;
  }

 private:
  std::map<std::string, std::string> pages_ = {{"/hostile.html", kHostilePage},
                                               {"/frame.html", kFramePage},
                                               {"/dashboard/host.html", kServiceHostPage},
                                               {"/dashboard/deep.html", kDeepPage},
                                               {"/race.html", kRacePage},
                                               {"/thief.html", kThiefPage},
                                               {"/dashboard/frames.html", opaque_frames_page()},
                                               {"/dashboard/blob.html", kBlobOpenerPage}};
  std::map<std::string, httplib::Server::Handler> handlers_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, kehys::Json> reports_;
  std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
  test_support::LocalServer server_;
};

}  // namespace hostile
