#include "common/platform.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <random>

#include "common/directory.hpp"
#include "common/interrupt_cleanup.hpp"
#include "common/system.hpp"
#include "wide.hpp"

namespace common {

namespace {

using windows::Handle;
using windows::last_error;
using windows::to_wide;

// The C runtime starts the standard streams in text mode, which would turn
// every line feed read or written through them into a pair.
const bool binary_streams = [] {
  for (int fd = 0; fd <= 2; ++fd) {
    ::_setmode(fd, _O_BINARY);
  }
  return true;
}();

// A console gives text as UTF-16, line by line; Ctrl+Z at the start of a
// line ends the input, as the console's programs have it.
Result<std::string> read_console(HANDLE handle) {
  std::wstring text;
  wchar_t buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadConsoleW(handle, buffer, 4096, &n, nullptr)) {
      return last_error();
    }
    const std::wstring_view chunk(buffer, n);
    const bool line_start = text.empty() || text.back() == L'\n';
    if (n == 0 || (line_start && chunk.front() == 0x1a)) {
      return windows::from_wide(text);
    }
    for (wchar_t c : chunk) {
      // The console ends lines with CR LF; the programs read LF.
      if (c != L'\r') {
        text += c;
      }
    }
  }
}

Result<std::string> read_handle(HANDLE handle) {
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    return read_console(handle);
  }
  std::string data;
  LARGE_INTEGER size{};
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) &&
      size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
      // The writer of a pipe closing its end is the end of the input.
      if (::GetLastError() == ERROR_BROKEN_PIPE) {
        return data;
      }
      return last_error();
    }
    if (n == 0) {
      return data;
    }
    data.append(buffer, n);
  }
}

// A console takes text as UTF-16; everything else takes the bytes.
Result<Ok> write_handle(HANDLE handle, std::string_view data) {
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    // Converted a piece at a time on the stack, so that fatal() can write
    // when memory is gone; a piece ends before a character's continuation
    // bytes.
    wchar_t wide[4096];
    while (!data.empty()) {
      std::size_t size = std::min<std::size_t>(data.size(), std::size(wide));
      while (size < data.size() && size > 0 &&
             (static_cast<unsigned char>(data[size]) & 0xC0) == 0x80) {
        --size;
      }
      if (size == 0) {
        size = std::min<std::size_t>(data.size(), std::size(wide));
      }
      const int count = ::MultiByteToWideChar(CP_UTF8, 0, data.data(), static_cast<int>(size), wide,
                                              static_cast<int>(std::size(wide)));
      for (int done = 0; done < count;) {
        DWORD n = 0;
        if (!::WriteConsoleW(handle, wide + done, static_cast<DWORD>(count - done), &n, nullptr)) {
          return last_error();
        }
        done += static_cast<int>(n);
      }
      data.remove_prefix(size);
    }
    return Ok{};
  }
  while (!data.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!::WriteFile(handle, data.data(), chunk, &n, nullptr)) {
      return last_error();
    }
    if (n == 0) {
      return Error{windows::error_text(ERROR_WRITE_FAULT)};
    }
    data.remove_prefix(n);
  }
  return Ok{};
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

Result<Ok> write_pieces(HANDLE handle, std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    auto written = write_handle(handle, piece);
    if (!written.ok()) {
      return written;
    }
  }
  return Ok{};
}

struct Temporary {
  std::wstring name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Removes the file when Ctrl+C, Ctrl+Break or a closed console ends the
  // process before the rename.
  InterruptCleanup cleanup;
};

// A file of a fresh name beside the target, created new. The error is the
// GetLastError value, for the caller to tell its kinds apart.
Result<Temporary, DWORD> create_temporary(const std::wstring& target) {
  const auto slash = target.find_last_of(L"/\\");
  const std::wstring dir = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long random = 0;
    if (!system::random_bytes(&random, sizeof random).ok()) {
      return static_cast<DWORD>(ERROR_GEN_FAILURE);
    }
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L".%016llx.tmp", random);
    std::wstring name = dir + L"." + base + suffix;
    // The console's handler runs on a thread of its own: it waits for the
    // creation, so that it finds the file registered.
    CreationUnderWay creation;
    auto cleanup = InterruptCleanup::watch(directory::kCurrentDirectory, windows::from_wide(name));
    if (!cleanup.ok()) {
      return static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES);
    }
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return Temporary{std::move(name), handle, std::move(cleanup.value())};
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      return ::GetLastError();
    }
  }
  return static_cast<DWORD>(ERROR_FILE_EXISTS);
}

// ReplaceFileW (wine's at least) refuses a bare file name ("Directory name
// invalid") where the other calls take it relative to the current directory.
std::wstring full_path(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) {
      return path;
    }
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// Truncates the file and writes it, for targets that cannot be replaced by
// renaming.
Result<Ok> write_in_place(const std::wstring& target, std::span<const std::string_view> pieces) {
  Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return last_error();
  }
  if (::GetFileType(file.get()) == FILE_TYPE_DISK && !::SetEndOfFile(file.get())) {
    return last_error();
  }
  return write_pieces(file.get(), pieces);
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  Handle file(::CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return last_error();
  }
  return read_handle(file.get());
}

Result<std::string> read_stdin() { return read_handle(::GetStdHandle(STD_INPUT_HANDLE)); }

// Read, never mapped: this system refuses to replace a file while a mapping
// of it lasts, and a program may replace the very file it formats.
FileContent::~FileContent() = default;

Result<FileContent> read_file_content(const std::string& path) {
  auto text = read_file(path);
  if (!text.ok()) {
    return text.error();
  }
  return FileContent(std::move(text).value());
}

Result<FileContent> read_stdin_content() {
  auto text = read_stdin();
  if (!text.ok()) {
    return text.error();
  }
  return FileContent(std::move(text).value());
}

Result<Ok> write_all(int fd, std::string_view data) { return write_handle(handle_of(fd), data); }

Result<Ok> write_all(int fd, std::span<const std::string_view> pieces) {
  return write_pieces(handle_of(fd), pieces);
}

// Windows has no symbolic links that ordinary users make, and a rename over a
// file replaces the name, not what it links to; the target is written as named.
Result<Ok> replace_file(const std::string& path, std::span<const std::string_view> pieces) {
  const std::wstring target = to_wide(path);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return last_error();
  }
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error{windows::error_text(ERROR_ACCESS_DENIED)};
  }
  // A device (NUL, a console, a pipe) is written in place.
  if (exists) {
    Handle device(::CreateFileW(target.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (device.valid() && ::GetFileType(device.get()) != FILE_TYPE_DISK) {
      return write_pieces(device.get(), pieces);
    }
  }
  auto created = create_temporary(target);
  if (!created.ok()) {
    // A directory that refuses new files to this user may hold a file the
    // user may write: the output is complete, so writing it in place is the
    // one road left.
    if (exists && created.error() == ERROR_ACCESS_DENIED) {
      return write_in_place(target, pieces);
    }
    return Error{windows::error_text(created.error())};
  }
  const std::wstring temporary = created.value().name;
  Handle file(created.value().handle);
  InterruptCleanup& cleanup = created.value().cleanup;
  auto fail = [&](Error error) -> Result<Ok> {
    ::CloseHandle(file.release());
    ::DeleteFileW(temporary.c_str());
    return error;
  };
  auto written = write_pieces(file.get(), pieces);
  if (!written.ok()) {
    return fail(written.error());
  }
  if (!::CloseHandle(file.release())) {
    return fail(last_error());
  }
  if (exists) {
    // ReplaceFileW gives the new file the old one's security descriptor
    // (owner and access rules) and attributes, as a service's configuration
    // rewritten by an administrator must keep them. Read-only would stop
    // the replacement; it is set again afterwards.
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) {
      ::SetFileAttributesW(target.c_str(),
                           attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    const bool replaced =
        ::ReplaceFileW(full_path(target).c_str(), full_path(temporary).c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    const DWORD error = ::GetLastError();
    if (read_only) {
      ::SetFileAttributesW(target.c_str(), attributes);
    }
    if (!replaced) {
      return fail(Error{windows::error_text(error)});
    }
  } else if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(last_error());
  }
  cleanup.release();
  return Ok{};
}

}  // namespace common
