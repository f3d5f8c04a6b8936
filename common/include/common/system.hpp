#pragma once

// The rest of what the programs ask of the operating system, beyond files and
// processes: arguments, random bytes, processors and memory. One implementation per platform
// (src/posix, src/windows).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace common::system {

// The program's arguments after its name, as UTF-8. On Windows the process's
// own come from the wide command line: its argv holds them in the ANSI code
// page, which cannot represent every file name.
std::vector<std::string> arguments(int argc, char** argv);

// The text of one of the system's own error codes as error messages give it:
// errno values on POSIX systems (os_error_text), GetLastError values on
// Windows.
std::string error_text(unsigned long code);

// Fills data from the operating system's random source; the error is
// os_error_text.
Result<Ok> random_bytes(void* data, std::size_t size);

// The logical processors this process may run on, at least 1.
std::size_t processor_count();

// How many files this process may hold open at once.
std::size_t open_files_limit();

// Whether a thread that could not be started failed for want of memory for
// its stack rather than a limit on threads: both report the same error.
bool thread_stack_cannot_be_had();

// Zeroed pages of memory straight from the system, given back whole by
// release_pages; nullptr when there is no memory.
void* allocate_pages(std::size_t size);
void release_pages(void* pages, std::size_t size);

}  // namespace common::system
