/*
 * Lists directories and reports the kind, identity and size of files on Windows, by path or
 * relative to an open directory's descriptor. Windows has no direct counterpart to openat in these
 * calls, so path_in asks the system for the directory's current path and appends the name. The
 * descriptor variants then share the same code as those that take a path. Errors tell a missing or
 * replaced file apart from other failures.
 */
#include "common/directory.hpp"

#include <fcntl.h>
#include <io.h>

#include "wide.hpp"

namespace common::directory {

namespace {

using windows::error_text;
using windows::to_wide;

// The link test comes first because a link to a directory carries the directory attribute too.
// Reparse points with other tags are classed by their remaining attributes.
Kind kind_of(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT)) {
    return Kind::symbolic_link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Kind::directory;
  }
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? Kind::other : Kind::regular_file;
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// The volume and file numbers together identify a file. Each 64-bit value is joined from two
// halves: high 1 and low 5 give 4294967301.
Status status_from(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  const DWORD type = ::GetFileType(file);
  return Status{.kind = type != FILE_TYPE_DISK ? Kind::other
                        : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            ? Kind::directory
                            : Kind::regular_file,
                .volume = info.dwVolumeSerialNumber,
                .file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                .size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

// The descriptor goes on owning the handle, so it must not be closed separately.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// No access is asked for: the file's identity and size need none, and a
// file that others hold open exclusively still answers.
Result<Status, StatusError> status_of_path(const std::wstring& path, DWORD flags,
                                           bool unseen_is_missing) {
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW refuses to open directories.
  const windows::Handle file(
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) {
    const DWORD error = ::GetLastError();
    // With unseen_is_missing, a file that access rules hide or a link that cannot be resolved also
    // counts as missing.
    return StatusError{.missing = is_missing(error) ||
                                  (unseen_is_missing && (error == ERROR_ACCESS_DENIED ||
                                                         error == ERROR_CANT_RESOLVE_FILENAME)),
                       .message = error_text(error)};
  }
  // The handle is of the link itself here, so only the kind is filled in, not the link's own size
  // or identity.
  if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status{.kind = Kind::symbolic_link};
  }
  return status_from(file.get(), info);
}

}  // namespace

bool is_separator(char32_t c) { return c == '/' || c == '\\'; }

Result<std::vector<Entry>> list(const std::string& path) {
  std::wstring pattern = to_wide(path);
  // An empty path gets no separator: "*" lists the current directory, while "\*" would list the
  // root of the drive.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    return windows::last_error();
  }
  std::vector<Entry> entries;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back(Entry{.name = windows::from_wide(name),
                              .kind = kind_of(found.dwFileAttributes, found.dwReserved0)});
    }
    if (!::FindNextFileW(search, &found)) {
      // Read before FindClose, which could overwrite it. A failure midway discards the entries
      // rather than passing off a partial list as whole.
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES) {
        return Error{error_text(error)};
      }
      return entries;
    }
  }
}

// Follows links and, unlike status_at, reports denied access as an error rather than as missing.
Result<Status, StatusError> status(const std::string& path) {
  return status_of_path(to_wide(path), 0, false);
}

// Returns a descriptor the caller must close. `replaced` tells that something other than a
// directory is at the name, or a reparse point when follow is false.
Result<int, OpenError> open_at(int parent, const std::string& name, bool follow) {
  // Shared for reading and writing, so that files in it can be made and
  // renamed, but not for deletion, which would let it be moved away.
  windows::Handle file(::CreateFileW(
      windows::path_in(parent, name).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) {
    const DWORD error = ::GetLastError();
    return OpenError{.replaced = error == ERROR_DIRECTORY, .message = error_text(error)};
  }
  // A junction is made by any user and leads anywhere, like a link.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return OpenError{.replaced = true, .message = error_text(ERROR_DIRECTORY)};
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY);
  if (fd < 0) {
    // _open_osfhandle reports through errno, not GetLastError, so the message is chosen here.
    return OpenError{.message = error_text(ERROR_TOO_MANY_OPEN_FILES)};
  }
  // The descriptor now owns the handle. Giving it up earlier would leak it on failure, and not at
  // all would close it twice.
  file.release();
  return fd;
}

Result<Status> status_of(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(fd), &info)) {
    return windows::last_error();
  }
  return status_from(handle_of(fd), info);
}

Result<std::vector<Entry>> list_at(int directory) {
  return list(windows::from_wide(windows::path_in(directory, "")));
}

// Without follow, a link is reported as a link, even when its target is gone.
Result<Status, StatusError> status_at(int directory, const std::string& name, bool follow) {
  return status_of_path(windows::path_in(directory, name),
                        follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, true);
}

}  // namespace common::directory

namespace common::windows {

// The path is asked for on each call, so it is the directory's present one. An empty name gives
// the directory itself.
std::wstring path_in(int directory, const std::string& name) {
  if (directory == directory::kCurrentDirectory) {
    return to_wide(name);
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(directory));
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      // No path at all, so that every use fails rather than another file
      // being taken.
      return std::wstring();
    }
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    // When the buffer is too small, n counts the terminator; on success it does not. A
    // 300-character path first returns 301, and the next call returns 300, which passes the test
    // above.
    path.resize(n);
  }
  if (!name.empty()) {
    // These paths begin with \\?\, where Windows does not accept '/' as a separator. A drive's
    // root already ends in a backslash.
    if (path.back() != L'\\') {
      path += L'\\';
    }
    path += to_wide(name);
  }
  return path;
}

}  // namespace common::windows
