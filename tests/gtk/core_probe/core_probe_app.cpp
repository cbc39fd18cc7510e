// A kehys application whose pages exercise the core commands through the real bridge: "main"
// runs the checks and trades events with "projection", and "remote", a page of another origin,
// tries to read a local file. It prints what the pages saw and closes its windows.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "kehys/app/app.hpp"
#include "kehys/app/page_api.hpp"
#include "kehys/core/core_images.hpp"
#include "service/local_server.hpp"
#include "support/allow_all.hpp"
#include "support/text_assets.hpp"

namespace {

// The script is a module, which lets it use await at its top level.
constexpr std::string_view kMainPage = R"(<!doctype html><html><head><title>main</title>
<script type="module" src="/main.js"></script></head><body>main</body></html>)";

// Each check goes through note, which stores the result under its name, or the error text if the
// call fails, so one refused command does not stop the rest. The checks are awaited in turn, and
// the report is sent only after the last one. The mocks are cleared within their own check,
// because the later ones need the native side. For the events check the page listens for "ack"
// before its first "hello" and repeats the hello every 200 ms, since the projection page may not
// be listening yet; the first answer stops the timer and the listener.
constexpr std::string_view kMainScript = R"js(
const K = window.__KEHYS__;
const report = {};
async function note(name, run) {
  try { report[name] = await run(); } catch (error) { report[name] = { error: String(error) }; }
}
const win = K.window.getCurrentWindow();
report.modules = Object.keys(K).join(",");
report.label = win.label;
await note("app", async () => [await K.app.getName(), await K.app.getVersion(), await K.app.getIdentifier(),
  await K.app.getKehysVersion(), await K.app.getBundleType(), await K.app.supportsMultipleWindows()]);
await note("title", () => win.title());
await note("innerSize", () => win.innerSize());
await note("outerSize", () => win.outerSize());
await note("innerPosition", () => win.innerPosition());
await note("scaleFactor", () => win.scaleFactor());
await note("flags", async () => ({ visible: await win.isVisible(), decorated: await win.isDecorated(),
  resizable: await win.isResizable(), fullscreen: await win.isFullscreen(), minimized: await win.isMinimized(),
  closable: await win.isClosable(), enabled: await win.isEnabled(), focused: typeof await win.isFocused(),
  maximized: typeof await win.isMaximized(), onTop: typeof await win.isAlwaysOnTop() }));
await note("theme", () => win.theme());
await note("windows", async () => (await K.window.getAllWindows()).map((w) => w.label));
await note("projectionTitle", () => new K.window.Window("projection").title());
await note("missingWindow", () => new K.window.Window("nope").title());
await note("badLabel", () => K.core.invoke("plugin:window|title", { label: 7 }));
await note("monitors", () => K.window.availableMonitors());
await note("primary", () => K.window.primaryMonitor());
await note("current", () => win.currentMonitor());
await note("fromPoint", async () => [await K.window.monitorFromPoint(10, 10), await K.window.monitorFromPoint(-5, -5)]);
await note("cursor", async () => typeof (await K.window.cursorPosition()).x);
await note("toggleMaximize", () => win.toggleMaximize());
await note("activity", () => win.activityName());
await note("webviews", async () => (await K.webview.getAllWebviews()).map((w) => w.label));
await note("webviewSize", () => K.webview.getCurrentWebview().size());
await note("webviewPosition", () => K.webviewWindow.getCurrentWebviewWindow().position());
await note("paths", async () => [await K.path.join("a", "../b", "c.txt"), await K.path.appDataDir(),
  await K.path.resolveDirectory("home", "x/y"), await K.path.basename("/a/b.txt", ".txt"),
  await K.path.extname("a.tar.gz"), await K.path.dirname("/a/b"), await K.path.isAbsolute("a"),
  await K.path.normalize("/a/./b/../c"), await K.path.resolve("/r", "s")]);
await note("badDirectory", () => K.path.resolveDirectory("nowhere"));
await note("menu", () => K.menu.Menu.new());
await note("tray", () => K.tray.TrayIcon.new());
await note("dpi", () => {
  const p = new K.dpi.LogicalSize(100, 50).toPhysical(1.5);
  const l = new K.dpi.PhysicalPosition(30, 60).toLogical(2);
  return [p.type, p.width, p.height, l.type, l.x, l.y];
});
await note("image", async () => {
  const made = await K.image.Image.new(new Uint8Array([255, 0, 0, 255, 0, 0, 255, 128]), 2, 1);
  const result = { size: await made.size(), rgba: Array.from(await made.rgba()) };
  await made.close();
  try { await made.size(); result.afterClose = "resolved"; } catch (e) { result.afterClose = String(e); }
  const canvas = document.createElement("canvas");
  canvas.width = 3; canvas.height = 2;
  const context = canvas.getContext("2d");
  context.fillStyle = "rgb(0, 128, 255)";
  context.fillRect(0, 0, 3, 2);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  const png = await K.image.Image.fromBytes(await blob.arrayBuffer());
  result.pngSize = await png.size();
  result.pngFirstPixel = Array.from((await png.rgba()).slice(0, 4));
  const file = await K.image.Image.fromPath(await K.core.invoke("png_path"));
  result.fileSize = await file.size();
  try { await K.image.Image.fromBytes(new Uint8Array([1, 2, 3])); } catch (e) { result.notPng = String(e); }
  return result;
});
await note("mocks", async () => {
  K.mocks.mockIPC((cmd, args) => cmd === "plugin:app|name" ? "mocked" : Promise.reject("unmocked " + cmd));
  const mocked = await K.app.getName();
  K.mocks.clearMocks();
  return [mocked, await K.app.getName()];
});
await note("devtools", async () => [await K.webview.getCurrentWebview().toggleDevtools(),
  await K.webview.getCurrentWebview().toggleDevtools()]);

// Events: keep saying hello until the projection window answers.
await note("events", () => new Promise(async (resolve) => {
  let timer = null;
  const stop = await K.event.listen("ack", (event) => {
    clearInterval(timer);
    stop();
    resolve(event);
  });
  const hello = () => K.event.emitTo("projection", "hello", { text: "hei", n: 1 });
  timer = setInterval(hello, 200);
  hello();
}));
await note("badEvent", () => K.event.emit("not valid", 1));
await K.core.invoke("report", { window: "main", report });
)js";

constexpr std::string_view kProjectionPage = R"(<!doctype html><html><head><title>projection</title>
<script type="module" src="/projection.js"></script></head><body>projection</body></html>)";

// Main may say hello several times, but only the first is answered. The flag is set before the
// first await, so a hello that arrives while the window is being queried cannot cause a second
// ack. This page sends no report of its own: what it saw travels in the ack and ends up in main's
// report.
constexpr std::string_view kProjectionScript = R"js(
const K = window.__KEHYS__;
const win = K.window.getCurrentWindow();
let answered = false;
await K.event.listen("hello", async (event) => {
  if (answered) return;
  answered = true;
  await K.event.emitTo("main", "ack", { label: win.label, received: event,
    innerSize: await win.innerSize(), monitors: (await K.window.availableMonitors()).length });
});
)js";

kehys::WindowConfig window(std::string label, std::string url, kehys::LogicalSize size) {
  kehys::WindowConfig config;
  // The title is built before the label is moved from. The label "main" gives "core probe main",
  // which the test looks for.
  config.title = "core probe " + label;
  config.label = std::move(label);
  config.url = std::move(url);
  config.inner_size = size;
  return config;
}

std::string write_png() {
  // Four pixels by three with four bytes each make 48 bytes, all set to 200. The test tells this
  // image from the canvas one by its height of 3.
  kehys::RgbaImage image{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
  // The process id keeps probes that run at the same time from writing to one another's file.
  auto path = std::filesystem::temp_directory_path() /
              ("kehys-core-probe-" + std::to_string(::getpid()) + ".png");
  auto png = kehys::encode_png(image).value();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any page can ask for the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return path.string();
}

}  // namespace

int main() {
  // The file has to exist before the pages load, because both main and remote try to open it.
  const std::string png_path = write_png();
  // A page of another origin: an http page on this machine. Its origin holds, so the call
  // reaches the command, which refuses a remote page the file.
  test_support::LocalServer remote_origin;
  // The route captures the path by reference, so the string must outlive the server; it is
  // declared first and is therefore destroyed last.
  remote_origin.routes().Get("/remote.html", [&](const httplib::Request&, httplib::Response& res) {
    // The page reports the text of the refusal, or "resolved" if the file was read after all, so
    // either outcome reaches the handler below and the run can end.
    res.set_content(
        "<!doctype html><script>(async () => { let result; try { await "
        "window.__KEHYS__.image.Image.fromPath('" +
            png_path +
            "'); result = 'resolved'; } catch (e) { result = String(e); } await "
            "window.__KEHYS__.core.invoke('report', { window: 'remote', report: { fromPath: "
            "result } }); })();</script>",
        "text/html");
  });
  const std::string remote_page = remote_origin.base_url() + "/remote.html";

  kehys::Context context;
  context.config.product_name = "core probe";
  context.config.version = "0.4.2";
  context.config.identifier = "test.kehys.coreprobe";
  context.package_info.name = "core probe";
  context.package_info.version = kehys::SemVer{0, 4, 2, {}, {}};
  // The test expects the window labels in this order. The first two URLs name embedded assets,
  // while remote has a full URL on the local server and so another origin.
  context.config.windows = {window("main", "main.html", {640, 480}),
                            window("projection", "projection.html", {400, 300}),
                            window("remote", remote_page, {200, 100})};
  // The keys begin with a slash, though the window URLs above are written without one.
  context.assets = std::make_unique<test_support::TextAssets>(
      test_support::TextAssets::Files{{"/main.html", kMainPage},
                                      {"/main.js", kMainScript},
                                      {"/projection.html", kProjectionPage},
                                      {"/projection.js", kProjectionScript}});
  // The refusal that the remote page records has to come from the command itself, so no permission
  // rule may stop its calls earlier.
  context.authority = std::make_shared<test_support::AllowAll>();
  context.page_api_scripts = kehys::page_api_scripts();

  std::mutex mutex;
  // Reports are keyed by window label and guarded by the mutex above, as is the decision that the
  // run is complete.
  kehys::Json reports = kehys::Json::object();
  kehys::Builder builder;
  builder.invoke_handler([&](kehys::CommandCall& call) {
    // Main asks for the path at run time, since it holds the process id and cannot be written into
    // the constant script.
    if (call.name == "png_path") {
      call.responder.resolve(png_path);
      return true;
    }
    // False tells the framework that the command is not one of this handler's.
    if (call.name != "report") return false;
    // This is null when the body is not JSON; such a report is still answered but stores nothing.
    const auto* args = std::get_if<kehys::Json>(&call.body);
    std::lock_guard lock(mutex);
    if (args && args->contains("window"))
      reports[(*args)["window"].get<std::string>()] = (*args)["report"];
    call.responder.resolve(nullptr);
    // The two pages finish in either order, and whichever reports second ends the run. Projection
    // is not waited for by name, because main cannot report before it has its answer.
    if (reports.contains("main") && reports.contains("remote")) {
      // The test parses the whole of standard output as one JSON value, so nothing else may be
      // printed there.
      std::printf("%s\n", reports.dump().c_str());
      // Flushed before the windows close, so the report is out before the application starts to
      // end.
      std::fflush(stdout);
      // By now both pages have finished with the file.
      std::filesystem::remove(png_path);
      // Main is closed last, and a label whose window is already gone is skipped.
      for (auto label : {"remote", "projection", "main"})
        if (auto open = call.app.get_window(label)) (void)open->close();
    }
    return true;
  });
  auto ran = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "%s\n", ran ? "returned" : ran.error().display().c_str());
  // Reached whenever run comes back, with or without an error. The test expects exit code 0, so a
  // normal end has to leave the process from inside run.
  return 101;
}
