// Perfect hashing of the asset keys (hash-and-displace), the run-time half: a lookup is one hash,
// one probe, one comparison. The generator (tools/embed) searches the hash key and displacements.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace peltovarine::perfect_hash {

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

}  // namespace peltovarine::perfect_hash
