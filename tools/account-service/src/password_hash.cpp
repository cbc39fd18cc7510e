/*
 * Derives a key from a password and a fresh random salt, and checks a password by deriving again
 * with the stored salt and iteration count and comparing the keys.
 */
#include "password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace peltovarine::account_service {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  unsigned iterations) {
  std::vector<unsigned char> key(kKeyBytes);
  // OpenSSL returns 1 on success. Going on after a failure would store or compare a key that was
  // never derived, hence the abort.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        kKeyBytes, key.data()) != 1) {
    std::fputs("password hashing failed\n", stderr);
    std::abort();
  }
  return key;
}

}  // namespace

PasswordHash hash_password(std::string_view password, unsigned iterations) {
  PasswordHash hash;
  hash.iterations = iterations;
  hash.salt.resize(kSaltBytes);
  if (RAND_bytes(hash.salt.data(), kSaltBytes) != 1) {
    std::fputs("random number generator failed\n", stderr);
    std::abort();
  }
  hash.key = derive(password, hash.salt, iterations);
  return hash;
}

bool verify_password(std::string_view password, const PasswordHash& stored) {
  // The comparison below reads kKeyBytes from both keys, so a shorter one must not get there. A
  // default-made PasswordHash has an empty key and matches no password.
  if (stored.key.size() != kKeyBytes) return false;
  const auto key = derive(password, stored.salt, stored.iterations);
  return CRYPTO_memcmp(key.data(), stored.key.data(), kKeyBytes) == 0;
}

}  // namespace peltovarine::account_service
