#include "common/files.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "wide.hpp"

namespace common::files {

using windows::to_wide;

int open_for_reading(const std::string& path) {
  return ::_wopen(to_wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

long long read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (!::ReadFile(handle, data, static_cast<DWORD>(size), &n, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      return 0;
    }
    errno = EIO;
    return -1;
  }
  return n;
}

int create_new(const std::string& path) {
  return ::_wopen(to_wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// Unlike rename, which refuses an existing target here.
Result<Ok> rename_over(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return windows::last_error();
  }
  return Ok{};
}

void remove(const std::string& path) { ::DeleteFileW(to_wide(path).c_str()); }

// Links on Windows are made by administrators, and a rename over one
// replaces the link itself, as a user there expects.
std::string follow_links(const std::string& path) { return path; }

std::optional<unsigned> permissions(const std::string&) { return std::nullopt; }

int set_permissions(int, unsigned) { return 0; }

}  // namespace common::files
