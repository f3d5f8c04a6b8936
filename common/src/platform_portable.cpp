#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "common/interrupt_cleanup.hpp"
#include "common/platform.hpp"

namespace common {

namespace {

// An exception that nothing caught, on any thread, is a condition that
// should never occur like any other.
[[noreturn]] void end_after_uncaught_exception() {
  if (const std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      fatal_out_of_memory();
    } catch (const std::length_error&) {
      fatal("Error: memory exhausted", "requested size too large");
    } catch (const std::exception& error) {
      fatal("Error: internal error", error.what());
    } catch (...) {
    }
  }
  fatal("Error: internal error", "terminate called");
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

void fatal(std::string_view message, std::string_view error) {
  // Two threads may fail at once; the first one's line is the only one.
  if (!claim_process_end()) {
    wait_for_the_end();
  }
  // No temporary of this process outlives it, whichever way it ends.
  remove_registered_files();
  // Joined on the stack, as memory may be gone; a line too long for it is
  // written in pieces.
  const std::string_view pieces[] = {message, ": ", error, "\n"};
  char line[4096];
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    if (piece.size() > sizeof line - size) {
      size = sizeof line + 1;
      break;
    }
    std::memcpy(line + size, piece.data(), piece.size());
    size += piece.size();
  }
  if (size <= sizeof line) {
    (void)write_all(STDERR_FILENO, std::string_view(line, size));
  } else {
    for (const std::string_view piece : pieces) {
      (void)write_all(STDERR_FILENO, piece);
    }
  }
  std::_Exit(101);
}

void fatal_out_of_memory() { fatal("Error: memory exhausted", "out of memory"); }

void install_fatal_handlers() {
  // Handled where it happens, on whichever thread: an allocation that fails
  // ends the process at once instead of throwing through code that was
  // never meant to see it.
  std::set_new_handler(fatal_out_of_memory);
  std::set_terminate(end_after_uncaught_exception);
}

Result<Ok> replace_file(const std::string& path, std::string_view data) {
  return replace_file(path, std::span<const std::string_view>(&data, 1));
}

}  // namespace common
