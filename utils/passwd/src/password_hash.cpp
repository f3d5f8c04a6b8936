#include "password_hash.hpp"

#include <sodium.h>

#include <cerrno>

#include "common/platform.hpp"

namespace passwd {

// The cost the server expects: 19 MiB, two passes, one lane.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimitBytes = 19456 * 1024;

void init_hashing() {
  if (::sodium_init() < 0) {
    common::fatal("password hashing error", "the hashing library could not be initialised");
  }
}

std::string generate_password_hash(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES] = {};
  // The library wants a pointer even for no bytes.
  const char* bytes = password.empty() ? "" : password.data();
  errno = 0;
  if (::crypto_pwhash_str_alg(hash, bytes, password.size(), kOpsLimit, kMemLimitBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // The library fails only when it cannot get the memory.
    common::fatal("password hashing error", common::os_error_text(errno != 0 ? errno : ENOMEM));
  }
  return hash;
}

}  // namespace passwd
