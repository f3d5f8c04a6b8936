/*
 * Reads a regular file into page-backed memory, one slice per task of the worker pool. The size is
 * taken first, the buffer is allocated to fit, and the tasks fill separate ranges of it through
 * one descriptor. When the size is not positive or the bytes read do not match it, the file is
 * read again in one piece.
 */
#include "translate/parallel.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "common/directory.hpp"
#include "common/fd.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/system.hpp"
#include "translate/kdl_file.hpp"

namespace kdl2vessun {

std::optional<std::size_t> file_size(const std::string& path) {
  auto status = common::directory::status(path);
  if (!status.ok() || status.value().kind != common::directory::Kind::regular_file) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(status.value().size);
}

std::optional<FileText> FileText::with_size(std::size_t size) {
  // An empty text holds a null pointer, which release() skips, so null as a return value is left
  // to mean failure.
  if (size == 0) {
    return FileText(nullptr, 0);
  }
  void* pages = common::system::allocate_pages(size);
  if (pages == nullptr) {
    return std::nullopt;
  }
  return FileText(static_cast<char*>(pages), size);
}

FileText& FileText::operator=(FileText&& other) noexcept {
  // Without this check a self-assignment would release the very pages it is about to keep.
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void FileText::release() {
  if (bytes_ != nullptr) {
    common::system::release_pages(bytes_, size_);
  }
  bytes_ = nullptr;
  size_ = 0;
}

common::Result<FileText> read_file_in_parallel(const std::string& path, WorkerPool& pool) {
  const auto one_thread = [&]() -> common::Result<FileText> {
    auto text = common::read_file(path);
    if (!text.ok()) {
      return text.error();
    }
    auto copy = FileText::with_size(text.value().size());
    if (!copy) {
      common::fatal_out_of_memory();
    }
    if (!text.value().empty()) {
      std::memcpy(copy->data(), text.value().data(), text.value().size());
    }
    return std::move(*copy);
  };
  common::Fd fd(common::files::open_for_reading(path));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    return one_thread();
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  auto text = FileText::with_size(size);
  if (!text) {
    common::fatal_out_of_memory();
  }
  char* bytes = text->data();
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  // Rounded up, so a rest gets its own slice: 2.5 MiB makes three slices, the last ending at the
  // file's size.
  const std::size_t slices = (size + kSlice - 1) / kSlice;
  std::atomic<bool> short_read{false};
  pool.for_each(slices, [&](std::size_t i, std::size_t) {
    std::size_t at = i * kSlice;
    const std::size_t end = std::min(size, at + kSlice);
    while (at < end) {
      // Each read names its own offset, so the tasks share no file position; a partial read
      // continues from where it stopped.
      const long long n = common::files::read_at(fd.get(), bytes + at, end - at, at);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        short_read = true;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  char more = 0;
  // One byte is asked for past the expected end: any result but 0 means the file grew or the read
  // failed, and the slices are dropped.
  if (short_read.load() || common::files::read_at(fd.get(), &more, 1, size) != 0) {
    return one_thread();
  }
  return std::move(*text);
}

}  // namespace kdl2vessun
