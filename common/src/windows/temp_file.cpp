#include "common/temp_file.hpp"

#include <fcntl.h>
#include <io.h>

#include "common/platform.hpp"
#include "common/system.hpp"
#include "wide.hpp"

namespace common {

using windows::last_error;

Result<std::string> temporary_directory() {
  // GetTempPath2W (newer systems) leaves processes of other users out of
  // the shared folder; older systems and wine have only GetTempPathW.
  using GetTempPath = DWORD(WINAPI*)(DWORD, LPWSTR);
  auto get = reinterpret_cast<GetTempPath>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  if (get == nullptr) {
    get = ::GetTempPathW;
  }
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = get(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) {
    return last_error();
  }
  std::string directory = windows::from_wide(std::wstring_view(buffer, n));
  while (directory.size() > 3 && (directory.back() == '\\' || directory.back() == '/')) {
    directory.pop_back();
  }
  return directory;
}

Result<TemporaryFile> create_temporary_file(const std::string& directory, std::string_view prefix,
                                            std::string_view suffix) {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string base = directory;
  if (base.empty() || (base.back() != '\\' && base.back() != '/')) {
    base += '\\';
  }
  base.append(prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (auto drawn = system::random_bytes(random, sizeof random); !drawn.ok()) {
      return drawn.error();
    }
    std::string path = base;
    for (unsigned char byte : random) {
      // 62 does not divide 256; the slight lean to the first letters costs
      // nothing here, the name has only to be new.
      path += kCharacters[byte % 62];
    }
    path.append(suffix);
    // Others may read it (the started server does) and remove it while it is
    // open here; no one else may write to it. The folder's permissions keep
    // other users out, as the user's temporary folder has them.
    HANDLE handle = ::CreateFileW(windows::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return last_error();
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      return Error{os_error_text(errno)};
    }
    return TemporaryFile{.fd = fd, .path = path};
  }
  return Error{windows::error_text(ERROR_FILE_EXISTS)};
}

}  // namespace common
