// The real shell (context, access check, navigation plug-in and command handler) around pages
// of the tests' choosing: the main window opens HOSTILE_START_URL, the local origin serves the
// few pages below, and every call that reaches the command handler is written to stdout, as is
// every navigation handler call with its answer and the service-page flag after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "context/application_context.hpp"
#include "kehys/app/app.hpp"
#include "src/lib/command_handler.hpp"
#include "src/navigation/navigation_policy.hpp"
#include "support/text_assets.hpp"

namespace {

// Reports go to a host that the tests' proxy answers, from any origin.
constexpr std::string_view kFrameHost = R"(<!doctype html><html><body>local
<script type="module">
const out = { page: location.href };
try { out.control = await window.__KEHYS__.core.invoke("desktop_check_connectivity"); }
catch (e) { out.control = { failed: e }; }
const src = new URLSearchParams(location.search).get("src");
if (src) {
  const frame = document.createElement("iframe");
  frame.src = src;
  document.body.appendChild(frame);
}
const paths = ["/..%2f..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
  "/assets/../../../../etc/passwd", "/%2fetc%2fpasswd", "/index.html%2f..%2f..%2fetc%2fpasswd",
  "/.%2e/.%2e/etc/hosts", "/assets%5c..%5c..%5cetc%5cpasswd", "/%252e%252e/etc/passwd",
  "/index.html", "/INDEX.HTML"];
out.fetched = {};
for (const p of paths) {
  try {
    const r = await fetch(p);
    const text = await r.text();
    out.fetched[p] = { status: r.status, length: text.length, passwd: text.includes("root:") };
  } catch (e) { out.fetched[p] = { error: String(e) }; }
}
await fetch("http://report.test/report?from=local", { method: "POST", mode: "no-cors", body: JSON.stringify(out) });
</script></body></html>)";

// Reports that it ran, under a name that tells the local pages apart by their query.
constexpr std::string_view kIndex = R"(<!doctype html><html><body>index
<script type="module">
navigator.sendBeacon("http://report.test/report?from=" + encodeURIComponent("index" + location.search),
  JSON.stringify({ page: location.href }));
</script></body></html>)";

// Moves without a load to the address in its query, then by a fragment, then presents.
constexpr std::string_view kMovingPresenter = R"(<!doctype html><html><body>moving
<script type="module">
history.pushState(null, "", new URLSearchParams(location.search).get("to"));
location.hash = "moved";
const out = { page: location.href };
try { out.present = await window.__KEHYS__.core.invoke("open_projection_window",
  { projectionUrl: "/dashboard/projection?deck=5" }); }
catch (e) { out.present = { rejected: String(e) }; }
navigator.sendBeacon("http://report.test/report?from=moving", JSON.stringify(out));
</script></body></html>)";

}  // namespace

int main() {
  const char* start = std::getenv("HOSTILE_START_URL");
  const bool log_calls = std::getenv("HOSTILE_QUIET") == nullptr;
  auto service_page = std::make_shared<std::atomic<bool>>(false);

  kehys::Builder builder;
  auto decide = peltovarine::navigation::make_navigation_handler(service_page);
  kehys::PluginBuilder navigation{std::string(peltovarine::navigation::kNavigationPluginName)};
  navigation.on_navigation(
      [decide, service_page](const kehys::Window& window, const kehys::Navigation& navigation) {
        bool allowed = decide(window, navigation);
        std::printf("NAVIGATION %s %s %s %d\n", window.label().c_str(),
                    navigation.target.href().c_str(), allowed ? "allowed" : "cancelled",
                    service_page->load() ? 1 : 0);
        std::fflush(stdout);
        return allowed;
      });
  auto plugin = std::move(navigation).build();
  if (!plugin) return 2;
  builder.plugin(std::move(*plugin));
  // HOSTILE_THEN_URL: where the shell itself sends the main window HOSTILE_THEN_AFTER_MS later,
  // as the watchdog or a dashboard command would.
  const char* then = std::getenv("HOSTILE_THEN_URL");
  const char* after = std::getenv("HOSTILE_THEN_AFTER_MS");
  builder.setup(
      [start = std::string(start ? start : ""), then = std::string(then ? then : ""),
       after = std::chrono::milliseconds(after ? std::atoi(after) : 0)](kehys::AppHandle& app) {
        auto main = app.get_window("main");
        if (!main) return;
        if (!start.empty()) (void)main->navigate(start);
        if (!then.empty()) {
          std::thread([main = *main, then, after]() mutable {
            std::this_thread::sleep_for(after);
            // When it was asked for, on the clock the tests read too.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("THEN %lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
            std::fflush(stdout);
            (void)main.navigate(then);
          }).detach();
        }
      });
  builder.invoke_handler([log_calls](kehys::CommandCall& call) {
    if (log_calls) {
      std::printf("HANDLED %s %s\n", call.name.c_str(), call.window.label().c_str());
      std::fflush(stdout);
    }
    return peltovarine::command_handler(call);
  });
  auto context = peltovarine::build_application_context(std::make_unique<test_support::TextAssets>(
      test_support::TextAssets::Files{{"/index.html", kIndex},
                                      {"/frame-host.html", kFrameHost},
                                      {"/moving.html", kMovingPresenter},
                                      {"/dashboard/moving.html", kMovingPresenter}},
      [](std::string_view key) {
        // The test reads which paths the engine asked for.
        std::printf("ASSET %.*s\n", static_cast<int>(key.size()), key.data());
        std::fflush(stdout);
      }));
  auto ran = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "%s\n", ran ? "returned" : ran.error().display().c_str());
  return 101;
}
