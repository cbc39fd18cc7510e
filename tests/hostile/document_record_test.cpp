// What the shell reads as a window's address while loads come and go: the document the window
// shows, until another commits. A load the shell asks for changes nothing before it commits, even
// when the engine's report of the last commit reaches the shell after the shell asked; a move the
// shown document makes meanwhile waits for that load's end, and goes if the load commits.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "hostile/hostile_run.hpp"

namespace {

using kehys::Json;
using namespace std::chrono_literals;

const std::string kService = "http://app.peltovarine.test";

// The window's address as the shell reads it, at the next of the app's steps.
std::string window_address(hostile::RunningApp& app) {
  const auto lines = [](const std::string& out) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("WINDOW ")) found.push_back(line.substr(7));
    }
    return found;
  };
  const auto before = lines(app.out()).size();
  app.ask_then();
  if (!app.wait_until([&](const std::string& out) { return lines(out).size() > before; }))
    return "(no answer)";
  return lines(app.out()).back();
}

// Holds a request until `released`, or a minute passed (a test gone wrong).
void hold(const std::atomic<bool>& released) {
  for (int i = 0; i < 6000 && !released; ++i) std::this_thread::sleep_for(10ms);
}

// A service page that goes on to the next once loaded.
constexpr const char* kFirstPage = R"(<!doctype html><html><body>first
<script>addEventListener("load", () => setTimeout(() => location.assign("/dashboard/second")));
</script></body></html>)";

constexpr const char* kSecondPage = R"(<!doctype html><html><body>second
<script>navigator.sendBeacon("http://report.test/report?from=second", "{}");</script>
</body></html>)";

TEST(DocumentRecord, StaysTheShownDocumentsWhileTheShellsLoadIsOnItsWay) {
  // The engine commits the second page while the shell's UI thread is busy; the shell then asks
  // for a slow page before it hears of that commit. The view's address already names the slow
  // page when the commit is reported: the record is the committed document's all the same.
  hostile::Site site;
  site.serve("/dashboard/first.html", kFirstPage);
  site.serve("/dashboard/second", kSecondPage);
  std::atomic<bool> slow_released{false}, slow_asked{false};
  site.handle("/dashboard/slow", [&](const httplib::Request&, httplib::Response& res) {
    slow_asked = true;
    hold(slow_released);
    res.set_content(hostile::kArrivedPage, "text/html");
  });
  const std::string second = kService + "/dashboard/second";
  const std::string slow = kService + "/dashboard/slow";
  hostile::RunningApp app(site.proxy_url(), kService + "/dashboard/first.html",
                          {{"HOSTILE_QUIET", "1"},
                           {"HOSTILE_HOLD_AFTER", second},
                           {"HOSTILE_THEN_URL", slow},
                           {"HOSTILE_THEN_ON_SIGNAL", "1"}});
  // The UI thread is held from the moment the shell allowed the second page.
  ASSERT_TRUE(app.wait_until([](const std::string& out) { return out.contains("HOLDING"); }))
      << app.out();
  ASSERT_TRUE(site.wait_report("second", 60s).is_object()) << app.out();
  // Let go: the shell asks for the slow page first, then hears of the commit.
  app.ask_then();
  ASSERT_TRUE(app.wait_until([&](const std::string&) { return slow_asked.load(); }));
  EXPECT_EQ(window_address(app), second);

  slow_released = true;
  ASSERT_TRUE(site.wait_report("arrived", 60s).is_object()) << app.out();
  EXPECT_EQ(window_address(app), slow);
}

// A service page that moves itself by history to "/dashboard/mover-moved" as soon as another load
// starts in its window: the start of a load stops the document's requests, the one below too.
constexpr const char* kMoverPage = R"(<!doctype html><html><body>mover
<script type="module">
// Once a call of its own passes, the shell has heard that this document committed.
for (;;) {
  try { await window.__KEHYS__.core.invoke("desktop_check_connectivity"); break; } catch (e) {}
}
fetch("/until-another-load").catch(() => {
  history.pushState(null, "", "/dashboard/mover-moved");
  navigator.sendBeacon("http://report.test/report?from=moved", JSON.stringify({ page: location.href }));
});
navigator.sendBeacon("http://report.test/report?from=mover", "{}");
</script></body></html>)";

TEST(DocumentRecord, AMoveDuringAnotherLoadWaitsForItsEnd) {
  struct Case {
    const char* name;
    bool commits;  // the slow load ends in a page; otherwise in a 204
  };
  const std::string mover = kService + "/dashboard/mover.html";
  const std::string slow = kService + "/dashboard/slow";
  for (const Case& c : {Case{"the load ends without a document", false},
                        Case{"the load commits a document", true}}) {
    SCOPED_TRACE(c.name);
    hostile::Site site;
    site.serve("/dashboard/mover.html", kMoverPage);
    std::atomic<bool> slow_released{false}, slow_asked{false};
    site.handle("/until-another-load", [&](const httplib::Request&, httplib::Response& res) {
      hold(slow_released);
      res.set_content("", "text/plain");
    });
    site.handle("/dashboard/slow", [&](const httplib::Request&, httplib::Response& res) {
      slow_asked = true;
      hold(slow_released);
      if (c.commits)
        res.set_content(hostile::kArrivedPage, "text/html");
      else
        res.status = 204;
    });
    hostile::RunningApp app(
        site.proxy_url(), mover,
        {{"HOSTILE_QUIET", "1"}, {"HOSTILE_THEN_URL", slow}, {"HOSTILE_THEN_ON_SIGNAL", "1"}});
    ASSERT_TRUE(site.wait_report("mover", 60s).is_object()) << app.out();
    EXPECT_EQ(window_address(app), mover);  // and the shell asks for the slow page
    ASSERT_TRUE(app.wait_until([&](const std::string&) { return slow_asked.load(); }));
    ASSERT_TRUE(site.wait_report("moved", 60s).is_object()) << app.out();
    // While the slow page is on its way, the record is where the document was.
    EXPECT_EQ(window_address(app), mover);

    slow_released = true;
    if (c.commits) {
      ASSERT_TRUE(site.wait_report("arrived", 60s).is_object()) << app.out();
      EXPECT_EQ(window_address(app), slow);
      continue;
    }
    // The load ends without a document: the move shows once the engine says so.
    ASSERT_TRUE(app.wait_until([&](const std::string& out) {
      return out.contains("NAVIGATION main " + slow + " allowed");
    })) << app.out();
    std::string address;
    for (int i = 0; i < 600 && address != kService + "/dashboard/mover-moved"; ++i) {
      address = window_address(app);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(address, kService + "/dashboard/mover-moved");
  }
}

TEST(DocumentRecord, AnErrorPageAfterTheCommitStandsForWhereTheDocumentWas) {
  // A dashboard page commits and moves by history; then its connection breaks before the body's
  // end, and the engine's error page replaces it.
  hostile::Site site;
  std::atomic<bool> moved{false};
  site.handle("/dashboard/cut", [&](const httplib::Request&, httplib::Response& res) {
    static constexpr std::string_view kPage = R"(<!doctype html><html><body>cut
<script>
history.pushState(null, "", "/dashboard/cut-moved?tab=a");
navigator.sendBeacon("http://report.test/report?from=cut", "{}");
</script>)";
    // More than announced is never sent; spelled so that the test server does not compress it,
    // which would hold the page back until its end.
    res.set_content_provider(kPage.size() + 4096, "Text/html; charset=utf-8",
                             [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write(kPage.data(), kPage.size());
                               // The engine takes a page's type from its first 512 bytes before it
                               // starts the page.
                               const std::string padding = "<!--" + std::string(1024, ' ') + "-->";
                               sink.write(padding.data(), padding.size());
                               hold(moved);
                               return false;
                             });
  });
  hostile::RunningApp app(
      site.proxy_url(), kService + "/dashboard/cut",
      {{"HOSTILE_QUIET", "1"}, {"HOSTILE_THEN_URL", ""}, {"HOSTILE_THEN_ON_SIGNAL", "1"}});
  ASSERT_TRUE(site.wait_report("cut", 60s).is_object()) << app.out();
  const std::string moved_to = kService + "/dashboard/cut-moved?tab=a";
  // Once the shell has heard of the page and its move.
  for (int i = 0; i < 600 && window_address(app) != moved_to; ++i)
    std::this_thread::sleep_for(100ms);
  moved = true;
  // The error page commits within moments; the record holds from then on (the engine gives no
  // sign a test could wait for, so the record is read over a while).
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(window_address(app), moved_to) << "reading " << i;
    std::this_thread::sleep_for(100ms);
  }
}

}  // namespace
