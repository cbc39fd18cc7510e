// The real shell (context, access check, navigation plug-in and command handler) around pages
// of the tests' choosing: the main window opens HOSTILE_START_URL, the local origin serves the
// few pages below, and every call that reaches the command handler is written to stdout, as is
// every navigation handler call with its answer and the service-page flag after it.
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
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

// Written to at each SIGUSR2: one byte a signal.
int signalled[2] = {-1, -1};

void on_then_signal(int) {
  const char signal = 1;
  (void)!write(signalled[1], &signal, 1);
}

// The shell's own moves of the main window, as the watchdog or a dashboard command would make
// them. Each step prints the window's address as the shell reads it, then goes to the step's
// address ("-": nowhere). A hold keeps the UI thread busy until the next signal, which then takes
// the next step on that thread at once: whatever the engine reported meanwhile waits behind it.
class ShellSteps {
 public:
  explicit ShellSteps(std::string steps) : steps_(std::move(steps)) {}

  // On a thread of its own, for each signal (or once, after `after`).
  void run(const kehys::Window& main, std::optional<std::chrono::milliseconds> after) {
    if (after) {
      std::this_thread::sleep_for(*after);
      return ask(main);
    }
    for (char taken = 0; read(signalled[0], &taken, 1) == 1;) {
      std::unique_lock lock(mutex_);
      if (holding_) {
        holding_ = false;
        released_.notify_all();
        continue;
      }
      lock.unlock();
      ask(main);
    }
  }

  // On the UI thread.
  void hold(const kehys::Window& main) {
    std::printf("HOLDING\n");
    std::fflush(stdout);
    std::unique_lock lock(mutex_);
    holding_ = true;
    released_.wait(lock, [this] { return !holding_; });
    lock.unlock();
    take(main);
  }

 private:
  // Says when (on the clock the tests read too), then takes the step on the UI thread.
  void ask(const kehys::Window& main) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf(
        "THEN %lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    std::fflush(stdout);
    struct Asked {
      ShellSteps& steps;
      const kehys::Window& main;
      std::promise<void> done;
    } asked{*this, main, {}};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto& asked = *static_cast<Asked*>(data);
          asked.steps.take(asked.main);
          asked.done.set_value();
          return G_SOURCE_REMOVE;
        },
        &asked);
    asked.done.get_future().wait();
  }

  void take(const kehys::Window& main) {
    std::printf("WINDOW %s\n", main.url().value_or("").c_str());
    std::fflush(stdout);
    std::string address;
    {
      std::lock_guard lock(mutex_);
      if (!(steps_ >> address)) address = "-";
    }
    if (address != "-") (void)main.navigate(address);
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::istringstream steps_;
};

}  // namespace

int main() {
  const bool on_signal = std::getenv("HOSTILE_THEN_ON_SIGNAL") != nullptr;
  if (on_signal && (pipe(signalled) != 0 || std::signal(SIGUSR2, on_then_signal) == SIG_ERR))
    return 2;
  const char* start = std::getenv("HOSTILE_START_URL");
  const bool log_calls = std::getenv("HOSTILE_QUIET") == nullptr;
  auto service_page = std::make_shared<std::atomic<bool>>(false);

  // HOSTILE_THEN_URL: where the shell itself sends the main window: HOSTILE_THEN_AFTER_MS later,
  // or, with HOSTILE_THEN_ON_SIGNAL, a space-separated list of steps, one at each SIGUSR2 the
  // test sends (a busy machine moves every fixed moment, not a signal). HOSTILE_HOLD_AFTER: the
  // address after whose decision the UI thread is held until the next signal.
  const char* then = std::getenv("HOSTILE_THEN_URL");
  const char* after = std::getenv("HOSTILE_THEN_AFTER_MS");
  const char* hold_after = std::getenv("HOSTILE_HOLD_AFTER");
  auto steps = std::make_shared<ShellSteps>(then ? then : "");

  kehys::Builder builder;
  auto decide = peltovarine::navigation::make_navigation_handler(service_page);
  kehys::PluginBuilder navigation{std::string(peltovarine::navigation::kNavigationPluginName)};
  navigation.on_navigation(
      [decide, service_page, steps, hold_after = std::string(hold_after ? hold_after : "")](
          const kehys::Window& window, const kehys::Navigation& navigation) {
        bool allowed = decide(window, navigation);
        std::printf("NAVIGATION %s %s %s %d\n", window.label().c_str(),
                    navigation.target.href().c_str(), allowed ? "allowed" : "cancelled",
                    service_page->load() ? 1 : 0);
        std::fflush(stdout);
        if (allowed && navigation.target.href() == hold_after) {
          // Once the engine has the answer.
          struct Held {
            std::shared_ptr<ShellSteps> steps;
            kehys::Window window;
          };
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer data) -> gboolean {
                auto& held = *static_cast<Held*>(data);
                held.steps->hold(held.window);
                return G_SOURCE_REMOVE;
              },
              new Held{steps, window}, [](gpointer data) { delete static_cast<Held*>(data); });
        }
        return allowed;
      });
  auto plugin = std::move(navigation).build();
  if (!plugin) return 2;
  builder.plugin(std::move(*plugin));
  builder.setup([start = std::string(start ? start : ""), has_steps = then != nullptr, steps,
                 after = on_signal ? std::nullopt
                                   : std::optional(std::chrono::milliseconds(
                                         after ? std::atoi(after) : 0))](kehys::AppHandle& app) {
    auto main = app.get_window("main");
    if (!main) return;
    if (!start.empty()) (void)main->navigate(start);
    if (!has_steps) return;
    std::thread([main = *main, steps, after] { steps->run(main, after); }).detach();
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
