#include "common/directory.hpp"

#include "wide.hpp"

namespace common::directory {

namespace {

using windows::error_text;
using windows::to_wide;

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

}  // namespace

bool is_separator(char32_t c) { return c == '/' || c == '\\'; }

Result<std::vector<Entry>> list(const std::string& path) {
  std::wstring pattern = to_wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW found{};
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
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES) {
        return Error{error_text(error)};
      }
      return entries;
    }
  }
}

Result<Status, StatusError> status(const std::string& path) {
  // No access is asked for: the file's identity and size need none, and a
  // file that others hold open exclusively still answers.
  const windows::Handle file(::CreateFileW(to_wide(path).c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) {
    const DWORD error = ::GetLastError();
    return StatusError{.missing = is_missing(error), .message = error_text(error)};
  }
  const DWORD type = ::GetFileType(file.get());
  return Status{
      .kind = type != FILE_TYPE_DISK ? Kind::other
              : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::directory
                                                                         : Kind::regular_file,
      .volume = info.dwVolumeSerialNumber,
      .file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
      .size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

}  // namespace common::directory
