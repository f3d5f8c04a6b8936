#pragma once

// run_program() on Windows: the same contract through CreateProcessW, with
// one thread per pipe in place of the poll loop. A program's exit code is
// its status; sessions, process groups and users have no counterpart and are
// ignored, as the tests that need them run on POSIX systems only.

#include <windows.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/command_line.hpp"
#include "common/testing/run_program.hpp"

namespace common::testing {

namespace run_detail {

inline std::wstring wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline HANDLE open_inheritable(const std::string& path, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A pipe whose child end is inherited and whose parent end is not.
inline bool make_pipe(HANDLE& parent, HANDLE& child, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    return false;
  }
  parent = child_reads ? write_end : read_end;
  child = child_reads ? read_end : write_end;
  ::SetHandleInformation(parent, HANDLE_FLAG_INHERIT, 0);
  return true;
}

inline void drain(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    sink->append(buffer, n);
  }
  ::CloseHandle(pipe);
}

}  // namespace run_detail

inline RunResult run_program(const Run& call) {
  using namespace run_detail;
  std::wstring line;
  common::append_argument(line, wide(call.program));
  for (const std::string& arg : call.args) {
    common::append_argument(line, wide(arg));
  }
  std::wstring block;
  for (const std::string& entry : environment(call)) {
    block += wide(entry);
    block += L'\0';
  }
  block += L'\0';

  HANDLE in_parent = nullptr, in_child = nullptr, out_parent = nullptr, out_child = nullptr,
         err_parent = nullptr, err_child = nullptr;
  if (!make_pipe(in_parent, in_child, true) || !make_pipe(out_parent, out_child, false) ||
      !make_pipe(err_parent, err_child, false)) {
    return {};
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_child;
  startup.hStdOutput = out_child;
  startup.hStdError = err_child;
  std::vector<HANDLE> opened;
  if (call.close_stdin) {
    startup.hStdInput = nullptr;
  } else if (!call.stdin_path.empty()) {
    startup.hStdInput = open_inheritable(call.stdin_path, GENERIC_READ);
    opened.push_back(startup.hStdInput);
  }
  if (!call.stdout_path.empty()) {
    startup.hStdOutput = open_inheritable(call.stdout_path, GENERIC_WRITE);
    opened.push_back(startup.hStdOutput);
  }
  if (!call.stderr_path.empty()) {
    startup.hStdError = open_inheritable(call.stderr_path, GENERIC_WRITE);
    opened.push_back(startup.hStdError);
  }
  const std::wstring cwd = wide(call.cwd);
  PROCESS_INFORMATION started{};
  const bool ok = ::CreateProcessW(wide(call.program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(),
                                   cwd.empty() ? nullptr : cwd.c_str(), &startup, &started);
  for (HANDLE handle : opened) {
    ::CloseHandle(handle);
  }
  for (HANDLE handle : {in_child, out_child, err_child}) {
    ::CloseHandle(handle);
  }
  RunResult result;
  if (!ok) {
    for (HANDLE handle : {in_parent, out_parent, err_parent}) {
      ::CloseHandle(handle);
    }
    return result;
  }
  ::CloseHandle(started.hThread);
  // A program that exits without reading all its input ends the writer with
  // a broken pipe, which is no concern of the test.
  std::thread writer([&] {
    std::string_view rest = call.stdin_text;
    DWORD n = 0;
    while (!rest.empty() &&
           ::WriteFile(in_parent, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr)) {
      rest.remove_prefix(n);
    }
    ::CloseHandle(in_parent);
  });
  std::thread errors(drain, err_parent, &result.err);
  writer.join();
  if (call.while_running) {
    call.while_running(static_cast<pid_t>(started.dwProcessId));
  }
  drain(out_parent, &result.out);
  errors.join();
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);
  result.wait_status = static_cast<int>(code);
  return result;
}

}  // namespace common::testing
