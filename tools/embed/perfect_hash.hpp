// Perfect hashing of the asset keys (hash-and-displace): the generator searches a hash key and
// displacements once at build time; a run-time lookup is one hash, one probe, one comparison.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace peltovarine::perfect_hash {

// Keys per displacement bucket; five or fewer keys share one displacement pair.
inline constexpr std::size_t kKeysPerBucket = 5;
// The hash keys are drawn from a fixed-seed generator so that every build makes the same table.
inline constexpr std::uint64_t kSeed = 1234567890;

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct KeyHashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

namespace detail {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13) ^ v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16) ^ v2;
    v0 += v3;
    v3 = std::rotl(v3, 21) ^ v0;
    v2 += v1;
    v1 = std::rotl(v1, 17) ^ v2;
    v2 = std::rotl(v2, 32);
  }
  constexpr void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
  constexpr std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

}  // namespace detail

// SipHash-1-3 with a 128-bit result, keyed with (0, key).
constexpr std::pair<std::uint64_t, std::uint64_t> siphash13_128(std::uint64_t key,
                                                                std::string_view data) {
  const std::uint64_t k0 = 0;
  const std::uint64_t k1 = key;
  detail::SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee,
                     k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      m |= std::uint64_t{static_cast<std::uint8_t>(data[i + b])} << (8 * b);
    }
    s.compress(m);
  }
  std::uint64_t last = std::uint64_t{data.size() & 0xff} << 56;
  for (std::size_t b = 0; whole + b < data.size(); ++b) {
    last |= std::uint64_t{static_cast<std::uint8_t>(data[whole + b])} << (8 * b);
  }
  s.compress(last);
  s.v2 ^= 0xee;
  s.round();
  s.round();
  s.round();
  const std::uint64_t h1 = s.fold();
  s.v1 ^= 0xdd;
  s.round();
  s.round();
  s.round();
  return {h1, s.fold()};
}

constexpr KeyHashes hash_key(std::uint64_t key, std::string_view text) {
  const auto [low, high] = siphash13_128(key, text);
  return {static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low),
          static_cast<std::uint32_t>(high)};
}

constexpr std::uint32_t displace(const KeyHashes& h, Displacement d) {
  return d.d2 + h.f1 * d.d1 + h.f2;  // wraps modulo 2^32 on purpose
}

// The slot of `text` in a table of `slots` entries; the caller compares the key found there.
constexpr std::size_t slot_of(std::uint64_t key, std::span<const Displacement> displacements,
                              std::size_t slots, std::string_view text) {
  const KeyHashes h = hash_key(key, text);
  const Displacement d = displacements[h.bucket % displacements.size()];
  return displace(h, d) % slots;
}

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
