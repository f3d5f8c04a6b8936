#pragma once

#include <string>
#include <string_view>

namespace passwd {

// Prepares the hashing library; ends the process when it cannot.
void init_hashing();

// The Argon2id PHC string of a password with a fresh random salt:
// "$argon2id$v=19$m=19456,t=2,p=1$SALT$TAG", 97 characters. A failure of
// the random source or of the hashing ends the process.
std::string generate_password_hash(std::string_view password);

}  // namespace passwd
