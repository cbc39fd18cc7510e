// A minimal kehys application for the backend's end-to-end tests: its page exercises the
// bridge, the asset scheme and local storage, reports what it saw, and closes its window.
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <string>

#include "kehys/app/app.hpp"
#include "kehys/app/page_api.hpp"
#include "kehys/runtime/runtime.hpp"
#include "support/text_assets.hpp"

namespace {

constexpr std::string_view kPage = R"(<!doctype html><html><head><title>probe</title>
<script type="module" src="/probe.js"></script></head><body>probe</body></html>)";

// Each call that may fail has its own try, so a rejection becomes a field of the report and the
// later steps still run. The count shows whether storage outlives a run: a fresh profile gives 0 +
// 1 = 1, and a second run on the same profile gives 2 if the first value was kept. The "report"
// call comes last because its handler closes the window.
constexpr std::string_view kScript = R"(
const report = {};
try {
  report.echo = await window.__KEHYS__.core.invoke("echo", { n: 1, text: "hé", z: null, a: [1] });
  report.echoKeys = Object.keys(report.echo).join(",");
}
catch (e) { report.echo = { failed: e }; }
try { await window.__KEHYS__.core.invoke("no_such_command", {}); report.unknown = "resolved"; }
catch (e) { report.unknown = e; }
try { await window.__KEHYS__.core.invoke("refused", {}); report.refused = "resolved"; }
catch (e) { report.refused = e; }
try { await window.__KEHYS__.core.invoke("later", {}); report.later = "resolved"; }
catch (e) { report.later = e; }
report.missing = (await fetch("/missing.txt")).status;
report.origin = location.origin;
const count = Number(localStorage.getItem("probe-count") || "0") + 1;
localStorage.setItem("probe-count", String(count));
report.count = count;
const frame = document.createElement("iframe");
frame.srcdoc = "<script>parent.iframeBridge = typeof window.__KEHYS__;<\/script>";
document.body.appendChild(frame);
await new Promise((resolve) => frame.addEventListener("load", resolve));
report.iframeBridge = window.iframeBridge ?? "none";
await window.__KEHYS__.core.invoke("report", report);
)";

class RefuseOne final : public kehys::PermissionAuthority {
 public:
  bool allows(std::string_view key, std::string_view, std::string_view,
              const kehys::CallOrigin& origin) const override {
    // The key "refused" is turned down even for the local page; every other key is granted to
    // local origins alone.
    return key != "refused" && origin.local;
  }
};

}  // namespace

int main() {
  kehys::Context context;
  context.config.product_name = "probe";
  context.config.identifier = "test.kehys.probe";
  kehys::WindowConfig window;
  window.label = "main";
  window.title = "kehys probe";
  window.inner_size = {640, 480};
  context.config.windows = {window};
  // "/missing.txt" has no entry here, so the script's fetch of it reports the status that an
  // unknown path gets.
  context.assets = std::make_unique<test_support::TextAssets>(
      test_support::TextAssets::Files{{"/index.html", kPage}, {"/probe.js", kScript}});
  context.authority = std::make_shared<RefuseOne>();
  context.page_api_scripts = kehys::page_api_scripts();

  kehys::Builder builder;
  // Every navigation the plug-ins see goes to standard error, so a test can tell which did.
  kehys::PluginBuilder navigation("probe-navigation");
  navigation.on_navigation([](const kehys::Window&, const kehys::Navigation& navigation) {
    std::fprintf(stderr, "navigation: %s\n", navigation.target.href().c_str());
    return true;
  });
  auto plugin = std::move(navigation).build();
  builder.plugin(std::move(*plugin));
  // Gives true for a call it has taken and false for a name it does not know, such as
  // "no_such_command". A body that is not Json leaves args null, which echo and report turn into a
  // JSON null.
  builder.invoke_handler([](kehys::CommandCall& call) {
    auto args = std::get_if<kehys::Json>(&call.body);
    if (call.name == "echo") {
      call.responder.resolve(args ? *args : kehys::Json());
      return true;
    }
    // The handler returns before this reply is made, so the task must own the responder: call is
    // only a reference.
    if (call.name == "later") {
      // A reply from a worker thread must still reach the page.
      kehys::async_runtime().spawn([responder = std::move(call.responder)]() mutable {
        responder.reject(kehys::Json{{"message", "from a worker"}});
      });
      return true;
    }
    if (call.name == "report") {
      std::printf("%s\n", args ? args->dump().c_str() : "null");
      // Standard output to a pipe or file is fully buffered, so the report is pushed out before
      // the window is closed.
      std::fflush(stdout);
      call.responder.resolve(nullptr);
      (void)call.window.close();
      return true;
    }
    return false;
  });
  auto ran = std::move(builder).run(std::move(context));
  // Whether run came back with a value or an error, the exit code is 101 and standard error tells
  // which.
  std::fprintf(stderr, "%s\n", ran ? "returned" : ran.error().display().c_str());
  return 101;
}
