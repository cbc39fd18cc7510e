// The asset source served at the local application origin.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kehys {

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void prepare() {}
  // Decompressed content of exactly that key, or none.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(
      std::string_view key) const = 0;
  // Every asset as (key, stored bytes), in table order.
  virtual void iterate(
      const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const = 0;
  // Content-security hashes for a document.
  [[nodiscard]] virtual std::vector<std::string> hashes(std::string_view key) const = 0;
};

// The content type served for a path, by its extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace kehys
