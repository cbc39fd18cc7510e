// A kehys application for the tests of the events the framework raises for pages: its one window
// opens the page named by the first argument, and the pages report to standard output, one JSON
// line each, as does every navigation the plug-ins see.
#include <cstdio>
#include <mutex>
#include <string>

#include "kehys/app/app.hpp"
#include "kehys/app/page_api.hpp"
#include "support/allow_all.hpp"
#include "support/text_assets.hpp"

namespace {

constexpr std::string_view kDropPage = R"(<!doctype html><html><head><title>drop</title>
<script type="module" src="/drop.js"></script></head>
<body style="margin:0;height:100vh">drop here</body></html>)";

// Reports every drag event as it comes, and a click, so that a test can ask whether the page it
// dropped on is still the one shown.
constexpr std::string_view kDropScript = R"js(
const K = window.__KEHYS__;
window.marker = "the first document";
const report = (entry) =>
  K.core.invoke("report", Object.assign({ marker: window.marker, href: location.href }, entry));
for (const name of ["drag-enter", "drag-over", "drag-drop", "drag-leave"])
  await K.event.listen("kehys://" + name, (event) => report({ event: event.event, payload: event.payload }));
document.addEventListener("click", () => report({ clicked: true }));
await report({ ready: await K.window.getCurrentWindow().innerPosition() });
)js";

constexpr std::string_view kListenerPage = R"(<!doctype html><html><head><title>listener</title>
<script type="module" src="/listener.js"></script></head><body>listener</body></html>)";

// Both documents draw the same page instance, so the only thing that can keep the first one's
// events from the second is the native side forgetting the first one's listeners.
constexpr std::string_view kListenerScript = R"js(
const K = window.__KEHYS__;
crypto.getRandomValues = (array) => array.fill(7);
await K.event.listen("paths", () => {});
location.href = "/later.html";
)js";

constexpr std::string_view kLaterPage = R"(<!doctype html><html><head><title>later</title>
<script type="module" src="/later.js"></script></head><body>later</body></html>)";

// Takes the listener's handler without telling the native side, then has the event sent here.
constexpr std::string_view kLaterScript = R"js(
const K = window.__KEHYS__;
crypto.getRandomValues = (array) => array.fill(7);
const seen = [];
K.mocks.mockIPC(() => 1);
await K.event.listen("paths", (event) => seen.push(event.payload));
K.mocks.clearMocks();
const label = K.window.getCurrentWindow().label;
await K.event.emitTo(label, "paths", { paths: ["/home/someone/secret.txt"] });
// Delivered to this window after the event above.
await new Promise(async (resolve) => {
  await K.event.listen("done", resolve);
  await K.event.emitTo(label, "done");
});
await K.core.invoke("report", { later: location.pathname, seen });
)js";

void print_line(const kehys::Json& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  kehys::Context context;
  context.config.product_name = "events probe";
  context.config.identifier = "test.kehys.eventsprobe";
  kehys::WindowConfig window;
  window.label = "main";
  window.title = "events probe";
  window.url = argc > 1 ? argv[1] : "drop.html";
  window.inner_size = {400, 300};
  context.config.windows = {window};
  context.assets = std::make_unique<test_support::TextAssets>(
      test_support::TextAssets::Files{{"/drop.html", kDropPage},
                                      {"/drop.js", kDropScript},
                                      {"/listener.html", kListenerPage},
                                      {"/listener.js", kListenerScript},
                                      {"/later.html", kLaterPage},
                                      {"/later.js", kLaterScript}});
  context.authority = std::make_shared<test_support::AllowAll>();
  context.page_api_scripts = kehys::page_api_scripts();

  kehys::Builder builder;
  kehys::PluginBuilder navigation("probe-navigation");
  navigation.on_navigation([](const kehys::Window&, const kehys::Navigation& navigation) {
    print_line({{"navigation", navigation.target.href()}});
    return true;
  });
  auto plugin = std::move(navigation).build();
  builder.plugin(std::move(*plugin));
  builder.invoke_handler([](kehys::CommandCall& call) {
    if (call.name != "report") return false;
    const auto* args = std::get_if<kehys::Json>(&call.body);
    print_line(args ? *args : kehys::Json());
    call.responder.resolve(nullptr);
    if (args && args->contains("later")) (void)call.window.close();
    return true;
  });
  auto ran = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "%s\n", ran ? "returned" : ran.error().display().c_str());
  return 101;
}
