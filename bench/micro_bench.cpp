// Per-call costs on the paths every page call or page load takes: the access check, the asset
// get of the page's script next to a bare Brotli decompression of the same stored bytes, the
// URL parse of a dashboard address, the record reads of the account calls, and the reading and
// writing of the largest byte arrays pages exchange.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <memory>
#include <string>
#include <vector>

#include "context/permissions.hpp"
#include "kehys/json/json_bytes.hpp"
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

// The largest call a page may make: 16 MiB of arguments, nearly all one array of byte numbers.
const std::string& byte_arguments() {
  static const std::string text = [] {
    std::string built = R"({"bytes":[)";
    while (built.size() < (std::size_t{16} << 20) - 8) built += "255,";
    return built + "255]}";
  }();
  return text;
}

void ByteArgumentsRead(benchmark::State& state) {
  for (auto _ : state) {
    auto value = kehys::parse_arguments(byte_arguments());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * byte_arguments().size()));
}

// The same text as nlohmann reads it: one value per byte.
void ByteArgumentsNlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto value = kehys::Json::parse(byte_arguments(), nullptr, false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * byte_arguments().size()));
}

// A reply of 4,000,000 bytes (a 1000 x 1000 image's pixels).
void ByteReplyWrite(benchmark::State& state) {
  const kehys::Json value = {
      {"rgba", kehys::Json::binary(std::vector<std::uint8_t>(4'000'000, 255))}};
  for (auto _ : state) {
    std::string text;
    kehys::write_json(text, value);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(AccessCheckLocal);
BENCHMARK(AccessCheckRefused);
BENCHMARK(AssetGetScript);
BENCHMARK(BareBrotliScript);
BENCHMARK(UrlParseDashboard);
BENCHMARK(RecordReadLoginPayload);
BENCHMARK(RecordReadHandoffResponse);
BENCHMARK(ByteArgumentsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ByteArgumentsNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(ByteReplyWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
