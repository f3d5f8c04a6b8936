/*
 * Clears memory with explicit_bzero, which the compiler may not drop even when the memory is never
 * read again.
 */
#include <string.h>

#include "common/secret.hpp"

namespace common {

void wipe(void* data, std::size_t size) {
  if (data != nullptr) {
    ::explicit_bzero(data, size);
  }
}

}  // namespace common
