// The page's files compiled into the program: Brotli-compressed contents under perfect-hashed
// keys, with the script hashes a content security policy would allow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kehys/app/assets.hpp"
#include "src/assets/perfect_hash.hpp"

namespace peltovarine {

struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // Brotli stream
  std::size_t size = 0;  // decompressed length; 0: unknown, the output grows as it decodes
};

struct DocumentHashes {
  std::string_view document;
  std::span<const std::string_view> hashes;
};

// Where each key lives: `assets[slot_of(key)]`, so the assets are in slot (table) order.
struct AssetIndex {
  std::uint64_t hash_key = 0;
  std::span<const perfect_hash::Displacement> displacements;
};

class EmbeddedAssetTable final : public kehys::AssetSource {
 public:
  // Refers to the spans, which must outlive the table; `assets` in the index's slot order.
  constexpr EmbeddedAssetTable(AssetIndex index, std::span<const EmbeddedAsset> assets,
                               std::span<const std::string_view> script_hashes,
                               std::span<const DocumentHashes> document_hashes)
      : index_(index),
        assets_(assets),
        script_hashes_(script_hashes),
        document_hashes_(document_hashes) {}

  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override;
  [[nodiscard]] std::vector<std::string> hashes(std::string_view key) const override;

 private:
  [[nodiscard]] const EmbeddedAsset* find(std::string_view key) const;

  AssetIndex index_;
  std::span<const EmbeddedAsset> assets_;
  std::span<const std::string_view> script_hashes_;
  std::span<const DocumentHashes> document_hashes_;
};

// The table generated from the page's build output; refers to constant data only.
[[nodiscard]] EmbeddedAssetTable embedded_asset_table();

// Decompresses a whole Brotli stream; none if it is not exactly one valid stream. With the
// decompressed length known, one buffer of that length, and a stream of another length fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> stored, std::size_t size = 0);

}  // namespace peltovarine
