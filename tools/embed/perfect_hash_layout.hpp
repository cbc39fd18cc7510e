// Perfect hashing of the asset keys, the build-time half: searches a hash key and displacements
// once, so that the program's lookup (src/assets/perfect_hash.hpp) needs no search.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "src/assets/perfect_hash.hpp"

namespace peltovarine::perfect_hash {

// Keys per displacement bucket; five or fewer keys share one displacement pair.
inline constexpr std::size_t kKeysPerBucket = 5;
// The hash keys are drawn from a fixed-seed generator so that every build makes the same table.
inline constexpr std::uint64_t kSeed = 1234567890;

// The fixed-seed generator of candidate hash keys (wyrand).
class KeySequence {
 public:
  constexpr explicit KeySequence(std::uint64_t seed) : state_(seed) {}
  constexpr std::uint64_t next() {
    state_ += 0x2d358dccaa6c78a5ULL;
    __extension__ using Wide = unsigned __int128;
    const Wide product = Wide{state_} * Wide{state_ ^ 0x8bb84b93962eacc9ULL};
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }

 private:
  std::uint64_t state_;
};

struct Layout {
  std::uint64_t key = 0;
  std::vector<Displacement> displacements;
  // slots[i] is the index into the input keys of the key that lives in slot i.
  std::vector<std::size_t> slots;
};

namespace detail {

inline std::optional<Layout> try_layout(std::span<const std::string_view> keys, std::uint64_t key) {
  const std::size_t n = keys.size();
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (auto text : keys) hashes.push_back(hash_key(key, text));

  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].bucket % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
  // Largest buckets first: they are the hardest to place.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  Layout layout{key, std::vector<Displacement>(bucket_count), {}};
  std::vector<std::optional<std::size_t>> taken(n);
  std::vector<std::size_t> placed;
  for (std::size_t b : order) {
    bool done = false;
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        placed.clear();
        bool fits = true;
        for (std::size_t k : buckets[b]) {
          const std::size_t slot = displace(hashes[k], {d1, d2}) % n;
          if (taken[slot] || std::find(placed.begin(), placed.end(), slot) != placed.end()) {
            fits = false;
            break;
          }
          placed.push_back(slot);
        }
        if (!fits) continue;
        layout.displacements[b] = {d1, d2};
        for (std::size_t i = 0; i < placed.size(); ++i) taken[placed[i]] = buckets[b][i];
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  for (auto& slot : taken) layout.slots.push_back(*slot);
  return layout;
}

}  // namespace detail

// Searches a layout for distinct, non-empty `keys`; empty input gives none.
inline std::optional<Layout> build_layout(std::span<const std::string_view> keys,
                                          int attempts = 1000) {
  if (keys.empty()) return std::nullopt;
  KeySequence candidates(kSeed);
  for (int i = 0; i < attempts; ++i) {
    if (auto layout = detail::try_layout(keys, candidates.next())) return layout;
  }
  return std::nullopt;
}

}  // namespace peltovarine::perfect_hash
