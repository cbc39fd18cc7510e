// Per-call costs on the paths every page call or page load takes: the access check, the asset
// get of the page's script next to a bare Brotli decompression of the same stored bytes, the
// URL parse of a dashboard address, and the record reads of the account calls.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <memory>
#include <string>

#include "context/permissions.hpp"
#include "kehys/url/url.hpp"
#include "src/assets/asset_table.hpp"
#include "src/service/account_records.hpp"
#include "src/service/record_scheme.hpp"

namespace {

using namespace peltovarine;

const kehys::PermissionAuthority& authority() {
  static const auto instance = build_permission_authority();
  return *instance;
}

void AccessCheckLocal(benchmark::State& state) {
  const kehys::CallOrigin origin{true, "kehys://localhost/index.html"};
  for (auto _ : state) {
    bool allowed = authority().allows("desktop_login", "main", "main", origin);
    benchmark::DoNotOptimize(allowed);
  }
}

// The bridge parses a page's address once and keeps it for the page's calls.
void AccessCheckRefused(benchmark::State& state) {
  const std::string address = "https://elsewhere.example/page";
  const kehys::CallOrigin origin{false, address, kehys::Url::parse(address).value()};
  for (auto _ : state) {
    bool allowed = authority().allows("desktop_login", "main", "main", origin);
    benchmark::DoNotOptimize(allowed);
  }
}

struct Script {
  std::string key;
  std::span<const std::uint8_t> stored;
  std::size_t size = 0;
};

const Script& page_script() {
  static const Script script = [] {
    Script found;
    embedded_asset_table().iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
      if (key.ends_with(".js") && stored.size() > found.stored.size()) {
        found.key = key;
        found.stored = stored;
      }
    });
    if (auto plain = brotli_decompress(found.stored)) found.size = plain->size();
    return found;
  }();
  return script;
}

void AssetGetScript(benchmark::State& state) {
  const auto table = embedded_asset_table();
  const auto& script = page_script();
  for (auto _ : state) {
    auto content = table.get(script.key);
    benchmark::DoNotOptimize(content);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size));
}

// The least any asset get must do: one decoder call into a buffer of the known size.
void BareBrotliScript(benchmark::State& state) {
  const auto& script = page_script();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[script.size]);
    std::size_t size = script.size;
    auto result =
        BrotliDecoderDecompress(script.stored.size(), script.stored.data(), &size, out.get());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size));
}

void UrlParseDashboard(benchmark::State& state) {
  const std::string address =
      "https://app.peltovarine.example/dashboard/projects/42?desktop=1&tab=overview#summary";
  for (auto _ : state) {
    auto url = kehys::Url::parse(address);
    benchmark::DoNotOptimize(url);
  }
}

void RecordReadLoginPayload(benchmark::State& state) {
  const kehys::Json value = {{"email", "user@example.com"}, {"password", "correct horse battery"}};
  for (auto _ : state) {
    auto record = service::read_record_argument<service::LoginPayload>(value);
    benchmark::DoNotOptimize(record);
  }
}

void RecordReadHandoffResponse(benchmark::State& state) {
  const std::string body =
      R"({"expires_at":"2030-01-01T00:00:00Z","handoff_url":"https://app.peltovarine.example/desktop/auth/callback?token=abcdef0123456789","message":"Welcome back"})";
  for (auto _ : state) {
    auto record = service::read_record_body<service::HandoffResponse>(body);
    benchmark::DoNotOptimize(record);
  }
}

BENCHMARK(AccessCheckLocal);
BENCHMARK(AccessCheckRefused);
BENCHMARK(AssetGetScript);
BENCHMARK(BareBrotliScript);
BENCHMARK(UrlParseDashboard);
BENCHMARK(RecordReadLoginPayload);
BENCHMARK(RecordReadHandoffResponse);

}  // namespace

BENCHMARK_MAIN();
