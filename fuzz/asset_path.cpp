// The local scheme's path handling as the asset handler does it (parse the address, take its
// path, look it up exactly): whatever the path, only an entry of the table is ever served.
#include <map>
#include <string>

#include "harness.hpp"
#include "kehys/url/url.hpp"
#include "src/assets/asset_table.hpp"

namespace {

const std::map<std::string, std::vector<std::uint8_t>>& table_contents() {
  static const auto contents = [] {
    std::map<std::string, std::vector<std::uint8_t>> all;
    auto table = peltovarine::embedded_asset_table();
    table.iterate([&](std::string_view key, std::span<const std::uint8_t>) {
      auto content = table.get(key);
      FUZZ_CHECK(content.has_value());
      all.emplace(std::string(key), std::move(*content));
    });
    return all;
  }();
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = peltovarine::embedded_asset_table();
  const auto& contents = table_contents();
  auto path_text = fuzz::text(data, size);

  // The raw key, as a caller could hand it over.
  if (auto content = table.get(path_text)) {
    auto entry = contents.find(std::string(path_text));
    FUZZ_CHECK(entry != contents.end() && entry->second == *content);
  }

  auto url = kehys::Url::parse("kehys://localhost" + std::string(path_text));
  if (!url) return 0;
  std::string path(url->path());
  if (path.empty() || path == "/") path = "/index.html";
  if (auto content = table.get(path)) {
    auto entry = contents.find(path);
    FUZZ_CHECK(entry != contents.end() && entry->second == *content);
    FUZZ_CHECK(path.find("..") == std::string::npos);
  }
  return 0;
}
