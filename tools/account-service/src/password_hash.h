// Salted PBKDF2-HMAC-SHA256 password hashes; the clear password is never kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace peltovarine::account_service {

struct PasswordHash {
  std::vector<unsigned char> salt;
  std::vector<unsigned char> key;
  unsigned iterations = 0;
};

PasswordHash hash_password(std::string_view password, unsigned iterations);
// Constant-time comparison of the derived keys.
bool verify_password(std::string_view password, const PasswordHash& stored);

}  // namespace peltovarine::account_service
