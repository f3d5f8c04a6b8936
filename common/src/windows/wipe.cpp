#include <windows.h>

#include "common/secret.hpp"

namespace common {

void wipe(void* data, std::size_t size) {
  if (data != nullptr) {
    ::SecureZeroMemory(data, size);
  }
}

}  // namespace common
