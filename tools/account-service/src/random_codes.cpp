#include "random_codes.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace peltovarine::account_service {

namespace {

void fill_random(unsigned char* out, std::size_t n) {
  // Without entropy no code is safe to hand out; there is nothing sensible to fall back on.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) {
    std::fputs("random number generator failed\n", stderr);
    std::abort();
  }
}

}  // namespace

std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  fill_random(raw.data(), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : raw) {
    text += kHex[b >> 4];
    text += kHex[b & 0xf];
  }
  return text;
}

std::string random_digits(int digits) {
  std::string text;
  while (static_cast<int>(text.size()) < digits) {
    std::uint32_t value = 0;
    fill_random(reinterpret_cast<unsigned char*>(&value), sizeof value);
    // Reject the top slice so that every digit is equally likely.
    if (value >= 4'000'000'000u) continue;
    const auto chunk = std::to_string(value % 1'000'000'000u);
    text += std::string(9 - chunk.size(), '0') + chunk;
  }
  text.resize(digits);
  return text;
}

}  // namespace peltovarine::account_service
