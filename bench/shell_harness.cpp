// Our program as the benchmarks run it: the same composition as peltovarine::run() (navigation
// plug-in, setup hook, command handler, context built on its thread from the embedded page),
// with a thin wrapper that reports when the page's first call reaches the native side.
//   shell_harness startup    the real page; prints "first <ns>" (CLOCK_MONOTONIC) at the first
//                            call, which then goes on to the real command handler
//   shell_harness bridge     a round-trip page served next to the real page; "report <json>"
//   shell_harness accounts   100 account calls at once against PV_BENCH_SERVICE while the UI
//                            loop's longest gap is measured; "report <json>"
//   shell_harness images     a 1000 x 1000 RGBA image made and read back through the page API's
//                            image module and the core image commands; "report <json>"
// The benchmark commands (bench_*) pass the real access check of an application command.
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_pages.hpp"
#include "context/application_context.hpp"
#include "src/assets/asset_table.hpp"
#include "src/common/service_settings.hpp"
#include "src/lib/command_handler.hpp"
#include "src/lib/context_thread.hpp"
#include "src/lib/setup_hook.hpp"
#include "src/navigation/navigation_policy.hpp"

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

constexpr std::string_view kBridgePrelude =
    "const invoke = window.__KEHYS__.core.invoke;"
    // The command answers the number itself, as the bare round trip does: no extra promise turn.
    "const call = (i) => invoke('bench_echo', { i });"
    "const report = (r) => invoke('bench_report', r);";

// Only the page API: the transport and the argument parsing beneath it are the shell's to change.
constexpr std::string_view kImagesPrelude =
    "const { Image } = window.__KEHYS__.image;"
    "const makeImage = (pixels, width, height) => Image.new(pixels, width, height);"
    "const readBack = (image) => image.rgba();"
    "const closeImage = (image) => image.close();";

constexpr std::string_view kAccountsBody = R"(
const payload = { payload: { email: "user@example.com", password: "secret" } };
const login = () => invoke("desktop_login", payload);
const settle = async () => {
  await login();
  await login();
  const singles = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    await login();
    singles.push(performance.now() - t);
  }
  singles.sort((a, b) => a - b);
  await invoke("bench_gap_begin", {});
  const start = performance.now();
  const results = await Promise.allSettled(Array.from({ length: 100 }, login));
  const concurrentMs = performance.now() - start;
  const gap = await invoke("bench_gap_end", {});
  const failed = results.filter((r) => r.status !== "fulfilled" || !r.value?.handoff_url).length;
  await report({ singleMs: singles[2], concurrentMs, failed, maxGapMs: gap.maxGapMs, ticks: gap.ticks });
};
settle().catch((e) => report({ error: String(e) }));
)";

// The real page's files, plus the benchmark pages under /bench/.
class BenchAssets final : public kehys::AssetSource {
 public:
  explicit BenchAssets(std::unique_ptr<kehys::AssetSource> real) : real_(std::move(real)) {}
  void prepare() override { real_->prepare(); }
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (key == "/bench/bridge.html")
      return bytes(bench::page_with(kBridgePrelude, bench::kBridgeBody));
    if (key == "/bench/accounts.html")
      return bytes(bench::page_with(kBridgePrelude, kAccountsBody));
    if (key == "/bench/images.html")
      return bytes(bench::page_with(std::string(kBridgePrelude) + std::string(kImagesPrelude),
                                    bench::kImagesBody));
    return real_->get(key);
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override {
    real_->iterate(visit);
  }
  std::vector<std::string> hashes(std::string_view key) const override {
    return real_->hashes(key);
  }

 private:
  static std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
  }
  std::unique_ptr<kehys::AssetSource> real_;
};

class BenchAuthority final : public kehys::PermissionAuthority {
 public:
  explicit BenchAuthority(std::shared_ptr<const kehys::PermissionAuthority> real)
      : real_(std::move(real)) {}
  bool allows(std::string_view key, std::string_view window, std::string_view webview,
              const kehys::CallOrigin& origin) const override {
    if (key.starts_with("bench_")) key = "desktop_login";
    return real_->allows(key, window, webview, origin);
  }
  std::optional<std::vector<std::string>> granted_origins() const override {
    return real_->granted_origins();
  }

 private:
  std::shared_ptr<const kehys::PermissionAuthority> real_;
};

// The longest wait between two turns of the UI loop, from a 1 ms timer.
struct LoopGap {
  long long last = 0;
  long long longest = 0;
  long long ticks = 0;
  bool active = false;
};
LoopGap loop_gap;

gboolean on_tick(gpointer) {
  long long now = now_ns();
  if (loop_gap.active) {
    loop_gap.longest = std::max(loop_gap.longest, now - loop_gap.last);
    ++loop_gap.ticks;
  }
  loop_gap.last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

// With PV_BENCH_TRACE set, start-up phases go to standard error, to see where the time goes.
void trace(const char* phase) {
  static const bool on = std::getenv("PV_BENCH_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "phase %s %lld\n", phase, now_ns());
}

int main(int argc, char** argv) {
  using namespace peltovarine;
  trace("main");
  const std::string mode = argc > 1 ? argv[1] : "startup";
  const bool startup = mode == "startup";

  ServiceSettings settings;
  if (const char* service = std::getenv("PV_BENCH_SERVICE")) settings.base_url = service;

  auto service_page = std::make_shared<std::atomic<bool>>(false);
  kehys::Builder builder;
  auto plugin = navigation::build_navigation_plugin(service_page);
  if (!plugin) exit_with_failure({plugin.error().display()});
  builder.plugin(std::move(*plugin));
  builder.setup(make_setup_hook(service_page));

  static std::atomic<bool> first_seen{false};
  builder.invoke_handler([startup, settings](kehys::CommandCall& call) {
    if (!first_seen.exchange(true)) {
      trace("first-call");
      std::printf("first %lld\n", now_ns());
      std::fflush(stdout);
    }
    if (startup) return command_handler(call);
    auto* args = std::get_if<kehys::Json>(&call.body);
    if (call.name == "bench_echo") {
      call.responder.resolve(args && args->is_object() ? args->value("i", kehys::Json())
                                                       : kehys::Json());
      return true;
    }
    if (call.name == "bench_gap_begin") {
      loop_gap = LoopGap{now_ns(), 0, 0, true};
      call.responder.resolve(nullptr);
      return true;
    }
    if (call.name == "bench_gap_end") {
      loop_gap.active = false;
      call.responder.resolve(
          kehys::Json{{"maxGapMs", loop_gap.longest / 1e6}, {"ticks", loop_gap.ticks}});
      return true;
    }
    if (call.name == "bench_report") {
      std::printf("report %s\n", args ? args->dump().c_str() : "null");
      std::fflush(stdout);
      std::_Exit(0);
    }
    return handle_command(call, settings);
  });

  auto context = build_context_on_thread([startup] {
    std::unique_ptr<kehys::AssetSource> assets =
        std::make_unique<EmbeddedAssetTable>(embedded_asset_table());
    if (!startup) assets = std::make_unique<BenchAssets>(std::move(assets));
    return build_application_context(std::move(assets));
  });
  if (!context) exit_with_failure(context.error());
  trace("context");
  if (!startup) {
    context->authority = std::make_shared<BenchAuthority>(context->authority);
    context->config.windows.front().url = "bench/" + mode + ".html";
    // Only the account calls measure the loop's gaps; the ticks would slow the bridge's turns.
    if (mode == "accounts") g_timeout_add(1, on_tick, nullptr);
  }

  auto ran = std::move(builder).run(std::move(*context));
  if (!ran) exit_with_failure({ran.error().display()});
  return 101;
}
