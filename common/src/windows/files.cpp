#include "common/files.hpp"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "wide.hpp"

namespace common::files {

using windows::to_wide;

namespace {

// errno for the failures of opening a file, for callers that report errno.
void set_errno(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
}

// Every file is opened shared for deletion too, as POSIX systems have it: a
// file being read can be replaced, and one being written removed.
int open_shared(const std::wstring& path, DWORD access, DWORD disposition, int mode) {
  HANDLE file =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    set_errno(::GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), mode | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
  }
  return fd;
}

}  // namespace

int open_for_reading(const std::string& path) {
  return open_shared(to_wide(path), GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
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

// A process ending at a failure removes the files that its other threads
// still have open.
int create_new(const std::string& path) {
  return open_shared(to_wide(path), GENERIC_WRITE, CREATE_NEW, 0);
}

// Unlike rename, which refuses an existing target here.
Result<Ok> rename_over(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return windows::last_error();
  }
  return Ok{};
}

void remove(const std::string& path) { ::DeleteFileW(to_wide(path).c_str()); }

std::optional<unsigned> permissions_of(int) { return std::nullopt; }

int set_permissions(int, unsigned) { return 0; }

int open_for_reading_at(int directory, const std::string& name) {
  return open_shared(windows::path_in(directory, name), GENERIC_READ, OPEN_EXISTING, _O_RDONLY);
}

// CREATE_NEW fails on whatever exists at the name, a link included. The
// new file takes the directory's inherited access rules; there are no bits.
int create_new_at(int directory, const std::string& name, unsigned) {
  return open_shared(windows::path_in(directory, name), GENERIC_WRITE, CREATE_NEW, 0);
}

// MoveFileExW replaces a link at the target itself, never its target.
Result<Ok> rename_at(int directory, const std::string& from, const std::string& to) {
  if (!::MoveFileExW(windows::path_in(directory, from).c_str(),
                     windows::path_in(directory, to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return windows::last_error();
  }
  return Ok{};
}

void remove_at(int directory, const std::string& name) {
  ::DeleteFileW(windows::path_in(directory, name).c_str());
}

std::optional<unsigned> permissions_at(int, const std::string&) { return std::nullopt; }

}  // namespace common::files
