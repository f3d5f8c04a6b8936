/*
 * Converts text between the program's UTF-8 and the system's UTF-16, and turns system error codes
 * into messages by way of the same conversion.
 */
#include "wide.hpp"

namespace common::windows {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // The first call only measures, the second fills. With an explicit length no terminator is
  // counted, and with flags of 0 malformed UTF-8 becomes U+FFFD instead of failing.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

std::string error_text(DWORD error) {
  wchar_t* buffer = nullptr;
  // The system allocates the message, hence the pointer's address passed as the buffer and
  // LocalFree below; on failure the pointer stays null, which LocalFree accepts.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? from_wide(std::wstring_view(buffer, length)) : "Unknown error";
  ::LocalFree(buffer);
  // The system's messages end in a full stop and a line end.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  // On an English system, 5 gives "Access is denied (os error 5)".
  return text + " (os error " + std::to_string(error) + ")";
}

}  // namespace common::windows
