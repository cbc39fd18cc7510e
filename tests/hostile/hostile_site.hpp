// The tests' whole web for the hostile-page and load runs: an HTTP proxy (the app's
// http_proxy) that answers every host itself, serving the pages below and collecting the
// pages' reports.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "kehys/json.hpp"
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

// A cross-origin frame: the parent's API is out of reach, and a message straight to the
// channel can only guess the key.
inline constexpr const char* kFramePage = R"(<!doctype html><html><body>frame
<script type="module">
const out = { page: location.href, api: typeof window.__KEHYS__, direct: {} };
try { out.parentApi = typeof parent.__KEHYS__; } catch (e) { out.parentApi = "blocked"; }
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kehys;
out.channel = typeof channel;
const attempts = { none: "desktop_check_connectivity\n{}" };
for (const key of ["", "guess", "__KEHYS_INVOKE_KEY__"])
  attempts["key:" + key] = key + "\ndesktop_check_connectivity\n{}";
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
frame.src = "http://evil.test/frame.html";
document.body.appendChild(frame);
await fetch("http://report.test/report?from=service", { method: "POST", mode: "no-cors",
  body: JSON.stringify(out) });
</script></body></html>)";

// Sends the bridge messages nested far deeper than any real argument (through the page API, its
// key included), then one ordinary call.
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

  // Waits until a report from `from` has arrived; null when none came in time.
  kehys::Json wait_report(const std::string& from, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return reports_.contains(from); });
    auto found = reports_.find(from);
    return found == reports_.end() ? kehys::Json() : found->second;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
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
                                               {"/dashboard/deep.html", kDeepPage}};
  std::map<std::string, httplib::Server::Handler> handlers_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, kehys::Json> reports_;
  test_support::LocalServer server_;
};

}  // namespace hostile
