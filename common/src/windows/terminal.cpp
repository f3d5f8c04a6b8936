#include "common/terminal.hpp"

#include "common/utf8.hpp"
#include "wide.hpp"

namespace common::terminal {

namespace {

using windows::Handle;
using windows::last_error;

// The console's input mode, given back on every way out.
class QuietInput {
 public:
  explicit QuietInput(HANDLE input) : input_(input) {}
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;
  ~QuietInput() { restore(); }

  Result<Ok> enter() {
    if (!::GetConsoleMode(input_, &saved_)) {
      return last_error();
    }
    // Without processed input Ctrl+C arrives as a character, so the mode is
    // restored before the process is told of it.
    const DWORD quiet = saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                     ENABLE_PROCESSED_INPUT);
    if (!::SetConsoleMode(input_, quiet)) {
      return last_error();
    }
    changed_ = true;
    return Ok{};
  }

  void restore() {
    if (changed_) {
      ::SetConsoleMode(input_, saved_);
      changed_ = false;
    }
  }

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool changed_ = false;
};

Result<Ok> write_console(HANDLE output, std::string_view text) {
  const std::wstring wide = windows::to_wide(text);
  DWORD n = 0;
  if (!wide.empty() &&
      !::WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr)) {
    return last_error();
  }
  return Ok{};
}

void erase_last_character(Secret& line) {
  while (!line.empty() && utf8::is_continuation(static_cast<unsigned char>(line.view().back()))) {
    line.pop_back();
  }
  line.pop_back();
}

// The console's UTF-16 units straight into the secret as UTF-8, so that the
// text never sits in an ordinary string.
void append_code_point(Secret& line, char32_t c) {
  std::string bytes;
  utf8::append(bytes, c);
  for (char byte : bytes) {
    line.push_back(byte);
  }
  wipe(bytes.data(), bytes.size());
}

enum class End { line, end_of_input, interrupt };

Result<End> read_line(HANDLE input, Secret& line) {
  wchar_t high_surrogate = 0;
  for (;;) {
    wchar_t unit = 0;
    DWORD n = 0;
    if (!::ReadConsoleW(input, &unit, 1, &n, nullptr)) {
      return last_error();
    }
    if (n == 0 || unit == 0x1a) {
      return End::end_of_input;
    }
    if (unit == 0x03) {
      return End::interrupt;
    }
    if (unit == L'\r' || unit == L'\n') {
      return End::line;
    }
    if (unit == L'\b' || unit == 0x7f) {
      erase_last_character(line);
    } else if (unit >= 0xd800 && unit < 0xdc00) {
      high_surrogate = unit;
    } else if (unit >= 0xdc00 && unit < 0xe000) {
      if (high_surrogate != 0) {
        append_code_point(line, 0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xd800) << 10) +
                                    (static_cast<char32_t>(unit) - 0xdc00));
      }
      high_surrogate = 0;
    } else {
      append_code_point(line, unit);
    }
  }
}

}  // namespace

Result<Secret> read_hidden_line(std::string_view prompt) {
  const Handle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  if (!output.valid()) {
    return last_error();
  }
  const Handle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
  if (!input.valid()) {
    return last_error();
  }
  QuietInput quiet(input.get());
  // Echo goes off before the prompt shows, so that nothing typed as soon as
  // it appears is ever echoed.
  if (auto entered = quiet.enter(); !entered.ok()) {
    return entered.error();
  }
  if (auto written = write_console(output.get(), prompt); !written.ok()) {
    return written.error();
  }
  Secret line;
  auto end = read_line(input.get(), line);
  quiet.restore();
  (void)write_console(output.get(), "\n");
  if (!end.ok()) {
    return end.error();
  }
  switch (end.value()) {
    case End::line:
      return line;
    case End::end_of_input:
      return Error{"unexpected end of file"};
    case End::interrupt:
      // As if the console had seen the key itself: the program ends the way
      // Ctrl+C ends it, unless a handler says otherwise.
      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      return Error{"interrupted"};
  }
  return Error{"interrupted"};
}

}  // namespace common::terminal
