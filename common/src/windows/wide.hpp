#pragma once

// What the Windows implementations share: UTF-8 and UTF-16 both ways, the
// system's error texts, and handles closed on every way out.

#include <windows.h>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common::windows {

// Invalid UTF-8 becomes U+FFFD, as the system's own conversion does.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

// The system's message for a GetLastError value followed by " (os error N)".
std::string error_text(DWORD error);
inline Error last_error() { return Error{error_text(::GetLastError())}; }

// The path of `name` in a directory held open (common::directory::open_at),
// taken from the handle, which keeps the directory where it is; the name as
// given for kCurrentDirectory. In the "\\?\" form, so the length of the
// path is no limit.
std::wstring path_in(int directory, const std::string& name);

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) {
      ::CloseHandle(handle_);
    }
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

}  // namespace common::windows
