#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/platform.hpp"

namespace common {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

void fatal(std::string_view message, std::string_view error) {
  std::string line;
  line.append(message).append(": ").append(error).append("\n");
  (void)write_all(STDERR_FILENO, line);
  std::_Exit(101);
}

Result<Ok> replace_file(const std::string& path, std::string_view data) {
  return replace_file(path, std::span<const std::string_view>(&data, 1));
}

}  // namespace common
