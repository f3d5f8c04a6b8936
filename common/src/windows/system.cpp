#include "common/system.hpp"

// windows.h (from wide.hpp) comes before the headers that need its types.
// clang-format off
#include "wide.hpp"
// clang-format on

#include <bcrypt.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>

namespace common::system {

std::vector<std::string> arguments(int argc, char** argv) {
  // Only the process's own arguments (the C runtime hands main a copy) come
  // from its command line; a test passes others.
  bool own = argc == __argc;
  for (int i = 0; own && i < argc; ++i) {
    own = std::strcmp(argv[i], __argv[i]) == 0;
  }
  if (!own) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    args.push_back(windows::from_wide(wide[i]));
  }
  ::LocalFree(wide);
  return args;
}

std::string error_text(unsigned long code) { return windows::error_text(code); }

Result<Ok> random_bytes(void* data, std::size_t size) {
  // ProcessPrng (Windows 10 and later) cannot fail; BCryptGenRandom serves
  // where it is missing, as under wine.
  using Prng = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const Prng prng = [] {
    HMODULE module = ::LoadLibraryW(L"bcryptprimitives.dll");
    return module == nullptr ? nullptr
                             : reinterpret_cast<Prng>(reinterpret_cast<void*>(
                                   ::GetProcAddress(module, "ProcessPrng")));
  }();
  if (prng != nullptr && prng(static_cast<PBYTE>(data), size)) {
    return Ok{};
  }
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    return Error{windows::error_text(ERROR_GEN_FAILURE)};
  }
  return Ok{};
}

std::size_t processor_count() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::size_t count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) {
      ++count;
    }
  }
  return count > 0 ? count : 1;
}

// The C runtime's table of descriptors, which every open file here takes a
// place in.
std::size_t open_files_limit() { return 8192; }

// The threads' stacks are reserved from the 32-bit address space, which runs
// out long before any limit on threads is reached: reserving as much as a
// default stack tells whether it has.
bool thread_stack_cannot_be_had() {
  constexpr std::size_t kStackReserve = 2 * 1024 * 1024;
  void* stack = ::VirtualAlloc(nullptr, kStackReserve, MEM_RESERVE, PAGE_NOACCESS);
  if (stack == nullptr) {
    return true;
  }
  ::VirtualFree(stack, 0, MEM_RELEASE);
  return false;
}

void* allocate_pages(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_pages(void* pages, std::size_t) { ::VirtualFree(pages, 0, MEM_RELEASE); }

}  // namespace common::system
