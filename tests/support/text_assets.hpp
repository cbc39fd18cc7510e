// Pages held as text, for the small applications that end-to-end tests run: an asset source
// that serves exactly the given paths.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "kehys/app/assets.hpp"

namespace test_support {

class TextAssets final : public kehys::AssetSource {
 public:
  using Files = std::map<std::string_view, std::string_view>;
  // on_get sees every requested key, served or not.
  explicit TextAssets(Files files, std::function<void(std::string_view)> on_get = {})
      : files_(std::move(files)), on_get_(std::move(on_get)) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (on_get_) on_get_(key);
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<std::string> hashes(std::string_view) const override { return {}; }

 private:
  Files files_;
  std::function<void(std::string_view)> on_get_;
};

}  // namespace test_support
