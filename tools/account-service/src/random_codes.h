// Unguessable codes from OpenSSL's generator: hand-off codes, session tokens, reset codes.
#pragma once

#include <cstddef>
#include <string>

namespace peltovarine::account_service {

// Lower-case hex of `bytes` random bytes.
std::string random_token(std::size_t bytes = 32);
// `digits` decimal digits, uniformly distributed (leading zeros kept).
std::string random_digits(int digits);

}  // namespace peltovarine::account_service
