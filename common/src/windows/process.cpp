#include "common/process.hpp"

#include <cstdlib>

#include "common/command_line.hpp"
#include "common/platform.hpp"
#include "wide.hpp"

namespace common::process {

namespace {

using windows::from_wide;
using windows::last_error;
using windows::to_wide;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:\dir", "\\server\share\dir" and "\dir"; "dir" and "C:dir" depend on
// the current directory.
bool is_absolute(std::string_view path) {
  return (!path.empty() && is_separator(path[0])) ||
         (path.size() >= 3 && path[1] == ':' && is_separator(path[2]));
}

bool is_regular_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Ctrl+C and Ctrl+Break reach every process on the console; this one lets
// the child decide. A handler rather than the ignore flag, which the child
// would inherit.
BOOL WINAPI ignore_interrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

BOOL WINAPI outlast_the_server(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (;;) {
      ::Sleep(INFINITE);
    }
  }
  return FALSE;
}

}  // namespace

Result<std::string> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return last_error();
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      return from_wide(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string executable_name(std::string_view base) { return std::string(base) + ".exe"; }

std::string parent_directory(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    return ".";
  }
  if (slash == 0 || (slash == 2 && path[1] == ':')) {
    return std::string(path.substr(0, slash + 1));
  }
  return std::string(path.substr(0, slash));
}

std::optional<std::string> find_in_path(std::string_view name, std::string_view path_value) {
  while (true) {
    const auto semicolon = path_value.find(';');
    const std::string_view entry = path_value.substr(0, semicolon);
    if (is_absolute(entry)) {
      std::string candidate(entry);
      if (!is_separator(candidate.back())) {
        candidate += '\\';
      }
      candidate.append(name);
      if (is_regular_file(candidate)) {
        return candidate;
      }
    }
    if (semicolon == std::string_view::npos) {
      return std::nullopt;
    }
    path_value.remove_prefix(semicolon + 1);
  }
}

InterruptsIgnored::InterruptsIgnored() { ::SetConsoleCtrlHandler(ignore_interrupts, TRUE); }

InterruptsIgnored::~InterruptsIgnored() { ::SetConsoleCtrlHandler(ignore_interrupts, FALSE); }

// Nothing to pass on: the console sends Ctrl+C, Ctrl+Break and its close to
// every process attached to it, the server among them, and a process ended
// from outside (TerminateProcess) runs no code of its own at all. But a
// closed console ends the launcher as soon as its handlers return: this one
// holds that end back (the system allows some seconds), while the main
// thread sees the server end and cleans up as on any other way out.
TerminationForwarded::TerminationForwarded() { ::SetConsoleCtrlHandler(outlast_the_server, TRUE); }

TerminationForwarded::~TerminationForwarded() {
  ::SetConsoleCtrlHandler(outlast_the_server, FALSE);
}

void TerminationForwarded::forward_to(ProcessId) {}

Result<int> TerminationForwarded::wait_for(ProcessId child) { return process::wait_for(child); }

int TerminationForwarded::received() const { return 0; }

Result<ProcessId> spawn(const std::string& program, const std::vector<std::string>& args,
                        const SignalSet*, const SignalSet*) {
  const std::wstring application = to_wide(program);
  std::wstring line;
  append_argument(line, application);
  for (const std::string& arg : args) {
    append_argument(line, to_wide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return last_error();
  }
  ::CloseHandle(started.hThread);
  return static_cast<ProcessId>(started.hProcess);
}

Result<int> wait_for(ProcessId child) {
  const windows::Handle process(static_cast<HANDLE>(child));
  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    return last_error();
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.get(), &status)) {
    return last_error();
  }
  return static_cast<int>(status);
}

void end_by_signal(int signal_number) {
  // Windows' own status for a program ended by Ctrl+C; the other signals
  // take the shells' convention.
  ::ExitProcess(signal_number == 2 ? STATUS_CONTROL_C_EXIT
                                   : 128 + static_cast<UINT>(signal_number));
}

void exit_like(int wait_status) { ::ExitProcess(static_cast<UINT>(wait_status)); }

}  // namespace common::process
