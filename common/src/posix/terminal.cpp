#include "common/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform.hpp"
#include "common/process.hpp"
#include "common/utf8.hpp"

namespace common::terminal {

namespace {

// The open terminal and the mode to give back to it.
class RawTerminal {
 public:
  explicit RawTerminal(int fd) : fd_(fd) {}
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() {
    restore();
    ::close(fd_);
  }

  Result<Ok> enter_raw_mode() {
    if (::tcgetattr(fd_, &saved_) != 0) {
      return Error{os_error_text(errno)};
    }
    termios raw = saved_;
    // Line editing is done here so that the interrupt character can be seen
    // the moment it is typed; with ISIG off the terminal sends no signal
    // while this process could not yet restore the mode.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
      return Error{os_error_text(errno)};
    }
    changed_ = true;
    return Ok{};
  }

  void restore() {
    if (changed_) {
      ::tcsetattr(fd_, TCSANOW, &saved_);
      changed_ = false;
    }
  }

  int fd() const { return fd_; }
  const termios& saved() const { return saved_; }

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

bool is_control(const termios& mode, int index, unsigned char c) {
  return mode.c_cc[index] != _POSIX_VDISABLE && mode.c_cc[index] == c;
}

void erase_last_character(Secret& line) {
  while (!line.empty() && utf8::is_continuation(static_cast<unsigned char>(line.view().back()))) {
    line.pop_back();
  }
  line.pop_back();
}

Result<Secret> read_line(RawTerminal& terminal) {
  const termios& mode = terminal.saved();
  Secret line;
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(terminal.fd(), &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Error{os_error_text(errno)};
    }
    if (n == 0 || is_control(mode, VEOF, c)) {
      return Error{"unexpected end of file"};
    }
    if (is_control(mode, VINTR, c) || is_control(mode, VQUIT, c)) {
      line.clear();
      terminal.restore();
      (void)write_all(terminal.fd(), "\n");
      process::end_by_signal(is_control(mode, VINTR, c) ? SIGINT : SIGQUIT);
    }
    if (c == '\n' || c == '\r') {
      return line;
    }
    if (is_control(mode, VERASE, c) || c == 0x7f || c == '\b') {
      erase_last_character(line);
    } else if (is_control(mode, VKILL, c)) {
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

Result<Secret> read_hidden_line(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return Error{os_error_text(errno)};
  }
  RawTerminal terminal(fd);
  // Echo goes off before the prompt shows, so that nothing typed as soon as
  // it appears is ever echoed.
  auto raw = terminal.enter_raw_mode();
  if (!raw.ok()) {
    return raw.error();
  }
  auto written = write_all(fd, prompt);
  if (!written.ok()) {
    return written.error();
  }
  auto line = read_line(terminal);
  terminal.restore();
  (void)write_all(fd, "\n");
  return line;
}

}  // namespace common::terminal
