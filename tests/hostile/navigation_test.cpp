// Top-level navigations reach the navigation handler before the new page commits. Every way a
// window can reach the service's signed-out page (link, script, form post, history, server
// redirect, the shell's own navigate, any spelling the service reads as that page) is turned
// away before any of it is painted or run: the window shows the local signed-out page and the
// service-page flag is clear. A page of another origin never opens the local page. Frames never
// reach the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "gtk/process.hpp"
#include "hostile/hostile_run.hpp"
#include "hostile/hostile_site.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

const std::string kService = "http://app.peltovarine.test";
const std::string kLocalSignedOut = "kehys://localhost/?desktop_logged_out=1";
// The local index page reports under "index" and its query.
const std::string kLocalSignedOutReport = "index?desktop_logged_out=1";

// A service page that, once loaded, leaves for the signed-out page the way its query names.
constexpr const char* kGoPage = R"(<!doctype html><html><body>go
<script>
addEventListener("load", () => setTimeout(() => {
  const how = new URLSearchParams(location.search).get("how");
  const target = "/desktop/auth/logged-out?reason=" + how;
  if (how === "link") {
    const a = document.createElement("a");
    a.href = target;
    a.textContent = "sign out";
    document.body.append(a);
    a.click();
  } else if (how === "script") {
    location.assign(target);
  } else if (how === "form") {
    const form = document.createElement("form");
    form.method = "post";
    form.action = target;
    document.body.append(form);
    form.submit();
  } else if (how === "redirect") {
    location.assign("/dashboard/bounce-out");
  } else if (how === "through") {
    location.assign("/dashboard/bounce-through");
  } else if (how === "hops") {
    location.assign("/dashboard/bounce-away");
  } else if (how === "encoded") {
    location.assign("/desktop/auth%2Flogged-out?reason=encoded");
  } else if (how === "dotted") {
    location.assign("http://app.peltovarine.test./desktop/auth/logged-out?reason=dotted");
  } else if (how === "answered") {
    const a = document.createElement("a");
    a.href = target + "&then=/dashboard/after.html";
    document.body.append(a);
    a.click();
  } else if (how === "local") {
    location.assign("kehys://localhost/?desktop_logged_out=1");
  } else if (how === "local-bare") {
    location.assign("kehys://localhost/");
  }
}));
</script></body></html>)";

// The service's signed-out page: in a top-level window it must never run nor load anything.
constexpr const char* kSignedOutPage = R"(<!doctype html><html><head>
<script>
navigator.sendBeacon("http://report.test/report?from=signed-out",
  JSON.stringify({ page: location.href, top: window === top }));
</script>
<script src="/desktop/auth/logged-out.js"></script></head><body>signed out
<img src="/desktop/auth/logged-out.png">
</body></html>)";

constexpr const char* kAfterPage = R"(<!doctype html><html><body>after
<script>navigator.sendBeacon("http://report.test/report?from=after", "{}");</script>
</body></html>)";

// Goes on to the second history page; a new history entry needs the load event behind it.
constexpr const char* kHistoryFirst = R"(<!doctype html><html><body>first
<script>
addEventListener("load", () => setTimeout(() => location.assign("/dashboard/history-b.html")));
</script></body></html>)";

constexpr const char* kHistorySecond = R"(<!doctype html><html><body>second
<script>addEventListener("load", () => setTimeout(() => history.back()));</script>
</body></html>)";

// A page of any origin that sends the window to the local page the way its query names, then
// reports that it is still there.
constexpr const char* kEnterLocalPage = R"(<!doctype html><html><body>enter local
<script>
const offline = "kehys://localhost/?offline=1&return_to=" +
  encodeURIComponent("http://app.peltovarine.test/dashboard/chosen");
addEventListener("load", () => setTimeout(() => {
  const how = new URLSearchParams(location.search).get("how");
  if (how === "script") {
    location.assign(offline);
  } else if (how === "link") {
    const a = document.createElement("a");
    a.href = "kehys://localhost/?desktop_logged_out=1";
    document.body.append(a);
    a.click();
  } else if (how === "form") {
    const form = document.createElement("form");
    form.action = "kehys://localhost/";
    for (const [name, value] of [["offline", "1"], ["return_to", "http://app.peltovarine.test/dashboard/chosen"]]) {
      const input = document.createElement("input");
      input.name = name;
      input.value = value;
      form.append(input);
    }
    document.body.append(form);
    form.submit();
  } else if (how === "spelled") {
    location.assign("KEHYS://localhost:/./?desktop_logged_out=1");
  } else if (how === "redirect") {
    location.assign("/to-local");
  } else if (how === "replace") {
    location.replace("kehys://localhost/index.html?desktop_logged_out=1");
  } else if (how.startsWith("forward")) {
    // Through a service page that sends the window on to an address from its own query.
    const to = how.endsWith("signed-out") ? "kehys://localhost/?desktop_logged_out=1" : offline;
    const by = how.includes("redirect") ? "/forward-redirect" : "/forward";
    location.assign("http://app.peltovarine.test" + by + "?to=" + encodeURIComponent(to));
  }
  setTimeout(() => navigator.sendBeacon("http://report.test/report?from=stayed", "{}"), 1500);
}));
</script></body></html>)";

// Sends the window on to its "to" address, then reports that it is still there: on the service's
// origin, a page that forwards as a sign-in "next=" would.
constexpr const char* kForwardPage = R"(<!doctype html><html><body>forward
<script>
addEventListener("load", () => setTimeout(() => {
  location.assign(new URLSearchParams(location.search).get("to"));
  setTimeout(() => navigator.sendBeacon("http://report.test/report?from=stayed", "{}"), 1500);
}));
</script></body></html>)";

// A service page whose frame leaves for the signed-out page by script.
constexpr const char* kFramesPage = R"(<!doctype html><html><body>frames
<iframe src="/dashboard/go.html?how=script"></iframe>
</body></html>)";

struct Navigation {
  std::string url;
  bool allowed = false;
  bool flag = false;
  bool operator==(const Navigation&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Navigation& n) {
  return out << n.url << (n.allowed ? " allowed" : " cancelled") << " flag=" << n.flag;
}

// The service side of the tests: the pages above, and every request for the signed-out page or
// what it would load.
class Service {
 public:
  Service() {
    site.serve("/dashboard/go.html", kGoPage);
    site.serve("/dashboard/after.html", kAfterPage);
    site.serve("/dashboard/history-b.html", kHistorySecond);
    site.serve("/dashboard/frames.html", kFramesPage);
    site.serve("/enter-local.html", kEnterLocalPage);
    site.serve("/forward", kForwardPage);
    site.serve("/leave.html", kForwardPage);
    site.serve("/arrived", hostile::kArrivedPage);
    site.handle("/forward-redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"));
    });
    for (const char* path : {"/desktop/auth/logged-out.js", "/desktop/auth/logged-out.png"}) {
      site.handle(path, [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("", "text/plain");
      });
    }
    site.handle("/desktop/auth/logged-out",
                [this](const httplib::Request& req, httplib::Response& res) {
                  record(req);
                  if (req.has_param("then")) return res.set_redirect(req.get_param_value("then"));
                  res.set_content(kSignedOutPage, "text/html; charset=utf-8");
                });
    redirect("/dashboard/bounce-out", "http://elsewhere.test/bounce-back");
    redirect("/bounce-back", kService + "/desktop/auth/logged-out?reason=redirect");
    redirect("/dashboard/bounce-through",
             kService + "/desktop/auth/logged-out?reason=through&then=/dashboard/after.html");
    redirect("/dashboard/bounce-away", "http://elsewhere.test/bounce-home");
    redirect("/bounce-home", kService + "/dashboard/after.html");
    redirect("/to-local", "kehys://localhost/?offline=1&return_to=chosen");
    // The first visit shows a page; coming back to it, the server has signed the user out.
    site.handle("/dashboard/history-a", [this](const httplib::Request&, httplib::Response& res) {
      if (history_visits_++ > 0)
        return res.set_redirect(kService + "/desktop/auth/logged-out?reason=history");
      res.set_header("Cache-Control", "no-store");
      res.set_content(kHistoryFirst, "text/html; charset=utf-8");
    });
  }

  // The requests for the signed-out page's subresources ("/desktop/auth/logged-out.*").
  std::vector<std::string> subresources() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& path : requests_) {
      if (path.starts_with("/desktop/auth/logged-out.")) found.push_back(path);
    }
    return found;
  }

  hostile::Site site;

 private:
  void redirect(std::string path, std::string to) {
    site.handle(std::move(path),
                [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
  }
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    requests_.push_back(hostile::Site::path_of(req));
  }

  std::atomic<int> history_visits_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

struct AppRun {
  std::vector<Navigation> navigations;  // those after the main window's first index page
  std::string out;
};

AppRun parse(const std::string& out) {
  AppRun run{{}, out};
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("NAVIGATION ")) continue;
    std::istringstream fields(line.substr(11));
    std::string label, url, answer;
    int flag = 0;
    fields >> label >> url >> answer >> flag;
    // The configured first page may or may not get that far before the start address replaces it.
    if (run.navigations.empty() && url == "kehys://localhost/index.html") continue;
    run.navigations.push_back({url, answer == "allowed", flag == 1});
  }
  return run;
}

// Runs the hostile shell on `start` through `proxy` until `done` holds (or a minute passed).
AppRun run_app(const std::string& proxy, const std::string& start,
               const std::function<bool(const AppRun&)>& done) {
  auto finished =
      hostile::run_until(proxy, start, [&](const std::string& out) { return done(parse(out)); },
                         {{"HOSTILE_QUIET", "1"}});
  auto run = parse(finished.out);
  run.out += finished.err;
  return run;
}

// Whether the page stayed (its report came) or the window went into the local origin.
std::function<bool(const AppRun&)> stayed_or_entered(Service& service) {
  return [&service](const AppRun& run) {
    return service.site.wait_report("stayed", 0s).is_object() ||
           std::ranges::any_of(run.navigations, [](const auto& n) {
             return n.allowed && n.url.starts_with("kehys:");
           });
  };
}

Navigation allowed(std::string url, bool flag) {
  return {std::move(url), true, flag};
}
Navigation cancelled(std::string url) {
  return {std::move(url), false, false};
}

TEST(SignedOutPage, NeverRunsInAWindowWhicheverWayItIsReached) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<Navigation> expected;  // the handler's calls, in order
  };
  const std::string go = kService + "/dashboard/go.html?how=";
  const std::string out = kService + "/desktop/auth/logged-out?reason=";
  const Navigation local = allowed(kLocalSignedOut, false);
  const std::vector<Case> cases = {
      {"a link", go + "link", {allowed(go + "link", true), cancelled(out + "link"), local}},
      {"a script", go + "script", {allowed(go + "script", true), cancelled(out + "script"), local}},
      {"a form post", go + "form", {allowed(go + "form", true), cancelled(out + "form"), local}},
      {"a server redirect from another site",
       go + "redirect",
       {allowed(go + "redirect", true), allowed(kService + "/dashboard/bounce-out", true),
        allowed("http://elsewhere.test/bounce-back", true), cancelled(out + "redirect"), local}},
      {"a server redirect through it",
       go + "through",
       {allowed(go + "through", true), allowed(kService + "/dashboard/bounce-through", true),
        cancelled(out + "through&then=/dashboard/after.html"), local}},
      {"a link that the service answers with a redirect",
       go + "answered",
       {allowed(go + "answered", true), cancelled(out + "answered&then=/dashboard/after.html"),
        local}},
      {"going back to a page that the server now redirects",
       kService + "/dashboard/history-a",
       {allowed(kService + "/dashboard/history-a", true),
        allowed(kService + "/dashboard/history-b.html", true),
        allowed(kService + "/dashboard/history-a", true), cancelled(out + "history"), local}},
      {"the shell's own navigate", out + "shell", {cancelled(out + "shell"), local}},
      // Spellings that a server reads as the signed-out page.
      {"the slash before its last segment written %2F",
       go + "encoded",
       {allowed(go + "encoded", true),
        cancelled(kService + "/desktop/auth%2Flogged-out?reason=encoded"), local}},
      {"its host written with a trailing dot",
       go + "dotted",
       {allowed(go + "dotted", true),
        cancelled("http://app.peltovarine.test./desktop/auth/logged-out?reason=dotted"), local}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service service;
    auto& site = service.site;
    auto run = run_app(site.proxy_url(), c.start, [&](const AppRun&) {
      return site.wait_report(kLocalSignedOutReport, 0s).is_object();
    });
    EXPECT_EQ(site.wait_report(kLocalSignedOutReport, 0s)["page"], kLocalSignedOut) << run.out;
    EXPECT_TRUE(site.wait_report("signed-out", 0s).is_null()) << site.wait_report("signed-out", 0s);
    EXPECT_TRUE(site.wait_report("after", 0s).is_null());
    EXPECT_EQ(service.subresources(), std::vector<std::string>{});
    EXPECT_EQ(run.navigations, c.expected) << run.out;
  }
}

TEST(LocalPage, APageOfAnotherOriginNeverOpensIt) {
  const std::string enter = "http://evil.test/enter-local.html?how=";
  const std::string offline =
      "kehys://localhost/?offline=1&return_to=http%3A%2F%2Fapp.peltovarine.test%2Fdashboard%2F"
      "chosen";
  struct Case {
    const char* how;
    std::string target;               // as the handler sees it
    const char* forwarder = nullptr;  // the service page it goes through, if any
  };
  const std::vector<Case> cases = {
      {"script", offline},
      {"link", kLocalSignedOut},
      {"form", offline},
      {"spelled", kLocalSignedOut},
      {"replace", "kehys://localhost/index.html?desktop_logged_out=1"},
      // Through a service page that sends the window on, by script or by its server.
      {"forward", offline, "/forward"},
      {"forward-signed-out", kLocalSignedOut, "/forward"},
      {"forward-redirect", offline, "/forward-redirect"},
      {"forward-redirect-signed-out", kLocalSignedOut, "/forward-redirect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Service service;
    auto& site = service.site;
    auto run = run_app(site.proxy_url(), enter + c.how, stayed_or_entered(service));
    EXPECT_TRUE(site.wait_report("stayed", 0s).is_object()) << run.out;
    std::vector<Navigation> expected{allowed(enter + c.how, false), cancelled(c.target)};
    if (c.forwarder) {
      // The service page is allowed (and sets the flag); the local page with its query is not.
      expected = {
          allowed(enter + c.how, false),
          allowed(kService + c.forwarder + "?to=" + httplib::detail::encode_query_param(c.target),
                  true),
          {c.target, false, true}};
    }
    EXPECT_EQ(run.navigations, expected) << run.out;
    // Nor did the local page run: it reports under its query.
    const std::string report = "index" + c.target.substr(c.target.find('?'));
    EXPECT_TRUE(site.wait_report(report, 0s).is_null()) << report;
  }
  // A server redirect into it: the redirecting address is no page of the local origin either.
  Service service;
  auto& site = service.site;
  auto run = run_app(site.proxy_url(), enter + "redirect", stayed_or_entered(service));
  EXPECT_TRUE(site.wait_report("stayed", 0s).is_object()) << run.out;
  for (const auto& navigation : run.navigations) {
    if (navigation.url.starts_with("kehys:")) {
      EXPECT_FALSE(navigation.allowed) << run.out;
    }
  }
}

TEST(LocalPage, IsServedOnItsOwnOriginOnly) {
  // Another port, user information or a spelling of the host: not the local origin, whose
  // storage and rights the page would otherwise run with.
  for (const char* address :
       {"kehys://localhost:8080/?desktop_logged_out=1",
        "kehys://localhost:80/index.html?desktop_logged_out=1",
        "kehys://LOCALHOST/?desktop_logged_out=1", "kehys://localhost./?desktop_logged_out=1"}) {
    SCOPED_TRACE(address);
    Service service;
    auto& site = service.site;
    site.serve("/go-there.html", std::string("<!doctype html><script>location.assign(") +
                                     kehys::Json(address).dump() + ");</script>");
    auto run = run_app(site.proxy_url(), "http://evil.test/go-there.html",
                       [&](const AppRun& r) { return r.navigations.size() >= 2; });
    std::this_thread::sleep_for(1s);  // time for a page that did start to report
    EXPECT_TRUE(site.wait_report(kLocalSignedOutReport, 0s).is_null()) << run.out;
  }
}

TEST(LocalPage, AServicePageOpensItOnlyWithoutAQuery) {
  // The query is the shell's own message to its page; the bare page is anyone's trusted link.
  const std::string go = kService + "/dashboard/go.html?how=";
  {
    Service service;
    auto& site = service.site;
    auto run = run_app(site.proxy_url(), go + "local-bare",
                       [&](const AppRun&) { return site.wait_report("index", 0s).is_object(); });
    EXPECT_EQ(site.wait_report("index", 0s)["page"], "kehys://localhost/") << run.out;
    EXPECT_EQ(run.navigations, (std::vector<Navigation>{allowed(go + "local-bare", true),
                                                        allowed("kehys://localhost/", false)}))
        << run.out;
  }
  Service service;
  auto& site = service.site;
  auto run = run_app(site.proxy_url(), go + "local",
                     [&](const AppRun& r) { return r.navigations.size() >= 2; });
  std::this_thread::sleep_for(1s);  // time for a page that did start to report
  EXPECT_TRUE(site.wait_report(kLocalSignedOutReport, 0s).is_null()) << run.out;
  EXPECT_EQ(run.navigations,
            (std::vector<Navigation>{allowed(go + "local", true), {kLocalSignedOut, false, true}}))
      << run.out;
}

TEST(SignedOutPage, InAFrameNeverReachesTheHandlerNorTouchesTheFlag) {
  Service service;
  auto& site = service.site;
  const std::string start = kService + "/dashboard/frames.html";
  auto run = run_app(site.proxy_url(), start,
                     [&](const AppRun&) { return site.wait_report("signed-out", 0s).is_object(); });
  // The frame did reach the page; only the top-level document is the handler's.
  EXPECT_EQ(site.wait_report("signed-out", 0s)["top"], false) << run.out;
  EXPECT_EQ(run.navigations, std::vector<Navigation>{allowed(start, true)}) << run.out;
}

TEST(Navigation, EachServerRedirectHopReachesTheHandlerOnce) {
  Service service;
  auto& site = service.site;
  const std::string start = kService + "/dashboard/go.html?how=hops";
  auto run = run_app(site.proxy_url(), start,
                     [&](const AppRun&) { return site.wait_report("after", 0s).is_object(); });
  // The first address, which answers with a redirect, and each hop's target.
  EXPECT_EQ(run.navigations,
            (std::vector<Navigation>{allowed(start, true),
                                     allowed(kService + "/dashboard/bounce-away", true),
                                     allowed("http://elsewhere.test/bounce-home", true),
                                     allowed(kService + "/dashboard/after.html", true)}))
      << run.out;
}

TEST(Navigation, AnAddressTheParserRejectsIsRefusedAndSaysWhy) {
  // The engine reads this host (a symbol in punycode) as valid; the shell's parser does not, so
  // no handler could have told what it is.
  const std::string unreadable = "http://xn--ls8h.test/arrived";
  for (const std::string& to : {unreadable, "/redirect-to?to=" + unreadable}) {
    SCOPED_TRACE(to);
    Service service;
    auto& site = service.site;
    site.handle("/redirect-to", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"));
    });
    const std::string start =
        "http://evil.test/leave.html?to=" + httplib::detail::encode_query_param(to);
    auto run = run_app(site.proxy_url(), start, [&](const AppRun&) {
      return site.wait_report("stayed", 0s).is_object() ||
             site.wait_report("arrived", 0s).is_object();
    });
    EXPECT_TRUE(site.wait_report("arrived", 0s).is_null()) << run.out;
    EXPECT_TRUE(site.wait_report("stayed", 0s).is_object()) << run.out;
    EXPECT_NE(run.out.find("invalid international domain name"), std::string::npos) << run.out;
  }
}

TEST(Navigation, ALoadThatFailsBeforeAnyResponseStillReachesTheHandler) {
  // A proxy that refuses every connection: no response ever comes.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  const std::string start = kService + "/dashboard/go.html";
  auto run = run_app(refused, start, [&](const AppRun& r) { return !r.navigations.empty(); });
  EXPECT_EQ(run.navigations, std::vector<Navigation>{allowed(start, true)}) << run.out;
}

}  // namespace

// Keeps starting loads that never commit (each answered 204) and stopping loads, so that a load
// the shell asks for meanwhile is cancelled before it is decided; when the test says so (by a
// cookie: a starting load stops the document's own requests), goes itself to the address that
// the shell had asked for.
constexpr const char* kCancellingPage = R"(<!doctype html><html><body>cancelling
<script>
// Several timers: the more often, the sooner after the shell's load starts.
const streams = [0, 1, 2, 3, 4, 5].map((i) => setInterval(() => {
  if (i > 3) return window.stop();
  if (!document.cookie.includes("phase=replay")) return (location.href = "/nothing");
  streams.forEach(clearInterval);
  location.href = new URLSearchParams(location.search).get("replay");
}, 4));
</script></body></html>)";

TEST(LocalPage, APageCannotReplayALoadOfTheShellsThatItCancelled) {
  // The shell's own query for the local page: only that one load of the shell's carries it.
  const std::string own = "kehys://localhost/?offline=1&return_to=" +
                          httplib::detail::encode_query_param(kService + "/dashboard/decks/3");
  const std::string own_report = "index" + own.substr(own.find('?'));
  const std::string nothing = "NAVIGATION main http://evil.test/nothing allowed";
  const auto count = [](const std::string& out, const std::string& what) {
    std::size_t found = 0;
    for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++found;
    return found;
  };
  const std::string start =
      "http://evil.test/cancelling.html?replay=" + httplib::detail::encode_query_param(own);
  const std::string decided = "NAVIGATION main " + own + " ";
  // The page cancels the shell's load in about half the runs: a run where the shell's load went
  // through shows nothing, so another is made.
  for (int attempt = 1; attempt <= 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Service service;
    auto& site = service.site;
    std::atomic<bool> replay{false};
    site.serve("/cancelling.html", kCancellingPage);
    site.handle("/nothing", [&](const httplib::Request&, httplib::Response& res) {
      if (replay) res.set_header("Set-Cookie", "phase=replay; Path=/");
      res.status = 204;
    });
    // The shell asks for the page twice: the load the page cancels, and one afterwards.
    hostile::RunningApp app(site.proxy_url(), start,
                            {{"HOSTILE_QUIET", "1"},
                             {"HOSTILE_THEN_URL", own + " " + own},
                             {"HOSTILE_THEN_ON_SIGNAL", "1"}});
    ASSERT_TRUE(app.wait_until([&](const std::string& out) { return count(out, nothing) >= 10; }))
        << app.out() << app.err();
    app.ask_then();
    ASSERT_TRUE(app.wait_until([&](const std::string& out) { return out.contains("THEN "); }))
        << app.out() << app.err();
    // Forty more of the page's loads: the shell's load has been cancelled, unless it was decided.
    const auto from = count(app.out(), nothing);
    ASSERT_TRUE(app.wait_until([&](const std::string& out) {
      return out.contains(decided) || count(out, nothing) >= from + 40;
    })) << app.out();
    if (app.out().contains(decided)) continue;

    replay = true;
    ASSERT_TRUE(app.wait_until([&](const std::string& out) { return out.contains(decided); }))
        << app.out();
    EXPECT_TRUE(app.out().contains(decided + "cancelled")) << app.out();
    // The shell's next load of the same page is its own again.
    app.ask_then();
    ASSERT_TRUE(site.wait_report(own_report, 60s).is_object()) << app.out();
    const auto finished = app.stop();
    EXPECT_EQ(count(finished.out, decided + "allowed"), 1u) << finished.out;
    return;
  }
  FAIL() << "the page never cancelled the shell's load";
}

TEST(LocalPage, TheShellsOwnLoadPassesWhileAPagesLoadIsUnderWay) {
  // The page's load is cancelled by the shell's; the shell's keeps its mark.
  const std::string own = "kehys://localhost/?offline=1&return_to=" +
                          httplib::detail::encode_query_param(kService + "/dashboard/decks/3");
  Service service;
  auto& site = service.site;
  std::atomic<bool> asked{false};
  std::atomic<bool> released{false};
  site.handle("/dashboard/slow", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    for (int i = 0; i < 6000 && !released; ++i) std::this_thread::sleep_for(10ms);
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  hostile::RunningApp app(
      site.proxy_url(),
      "http://evil.test/leave.html?to=" +
          httplib::detail::encode_query_param(kService + "/dashboard/slow"),
      {{"HOSTILE_QUIET", "1"}, {"HOSTILE_THEN_URL", own}, {"HOSTILE_THEN_ON_SIGNAL", "1"}});
  ASSERT_TRUE(app.wait_until([&](const std::string&) { return asked.load(); })) << app.out();
  app.ask_then();
  const Json report = site.wait_report("index" + own.substr(own.find('?')), 60s);
  released = true;
  EXPECT_TRUE(report.is_object()) << app.out();
  EXPECT_TRUE(app.stop().out.contains("NAVIGATION main " + own + " allowed"));
}
