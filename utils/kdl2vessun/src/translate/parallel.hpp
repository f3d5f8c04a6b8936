#pragma once

// Reading a large file on several threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/worker_pool.hpp"
#include "kdl/kdl.hpp"

namespace kdl2vessun {

using common::available_workers;
using common::WorkerPool;

// A file's bytes, in pages of their own, so that releasing them gives the
// memory back to the system at once (the heap would keep it).
class FileText {
 public:
  // Room for `size` bytes; nothing when no memory is left.
  static std::optional<FileText> with_size(std::size_t size);
  FileText(FileText&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  FileText& operator=(FileText&& other) noexcept;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() { release(); }

  char* data() { return bytes_; }
  std::string_view view() const { return {bytes_, size_}; }
  // Gives the memory back; the text is empty afterwards.
  void release();

 private:
  FileText(char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// The size of a regular file; nothing for anything else or on an error.
std::optional<std::size_t> file_size(const std::string& path);

// The whole file, read in slices on the pool's workers, so that copying it
// and faulting in the buffer run in parallel; a file that is no regular file
// or that changes size while it is read is read as common::read_file() does,
// with its errors.
common::Result<FileText> read_file_in_parallel(const std::string& path, WorkerPool& pool);

}  // namespace kdl2vessun
