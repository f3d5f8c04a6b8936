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
  const std::size_t slices = (size + kSlice - 1) / kSlice;
  std::atomic<bool> short_read{false};
  pool.for_each(slices, [&](std::size_t i, std::size_t) {
    std::size_t at = i * kSlice;
    const std::size_t end = std::min(size, at + kSlice);
    while (at < end) {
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
  if (short_read.load() || common::files::read_at(fd.get(), &more, 1, size) != 0) {
    return one_thread();
  }
  return std::move(*text);
}

// Why a piece may start right after a line that is a single "}", from the
// properties of the 2.0 reader listed above read_v2() in kdl/src/reader_v2.cpp:
//
// A piece is read from a place between top-level nodes (the first from
// offset 0) as a top-level list that ends where the piece ends. Of what can
// hold the piece's last characters, "\n}\n" or "\n}\r\n", everything that
// needs more text fails at the piece's end, and a single-line string, a line
// comment and a line continuation end at the line end before the "}"; since
// the reader never looks past a line end to decide where a token ends,
// nothing after the piece changes how the piece reads. So when a piece reads
// without error, its last "}" closed a top-level node's children, the line
// end after it was that node's terminator, and the reader of the whole text
// stands at the piece's end between top-level nodes, exactly where the next
// piece starts. By induction from the first piece, when every piece reads,
// their node lists one after the other are the whole document's 2.0 reading;
// the whole document is then valid 2.0, so the 1.0 fallback never comes into
// it. When any piece fails, the pieces say nothing and the whole text is read
// as before.
std::vector<std::size_t> piece_cuts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> cuts{0};
  if (count == 0) {
    count = 1;
  }
  const std::size_t step = text.size() / count;
  for (std::size_t k = 1; k < count; ++k) {
    std::size_t from = k * step;
    if (from < cuts.back()) {
      from = cuts.back();
    }
    // The "\n" that starts the line may stand right before `from`.
    from = from == 0 ? 0 : from - 1;
    std::optional<std::size_t> cut;
    for (std::size_t at = text.find("\n}", from); at != std::string_view::npos;
         at = text.find("\n}", at + 1)) {
      const std::string_view rest = text.substr(at + 2);
      if (rest.starts_with('\n')) {
        cut = at + 3;
      } else if (rest.starts_with("\r\n")) {
        cut = at + 4;
      } else {
        continue;
      }
      break;
    }
    if (!cut || *cut >= text.size()) {
      break;
    }
    if (*cut > cuts.back()) {
      cuts.push_back(*cut);
    }
  }
  if (text.size() > cuts.back()) {
    cuts.push_back(text.size());
  }
  return cuts;
}

common::Result<NodePieces> read_kdl_text_in_pieces(std::string_view text,
                                                   const std::vector<std::size_t>& cuts,
                                                   WorkerPool& pool) {
  NodePieces read;
  const auto whole = [&]() -> common::Result<NodePieces> {
    auto nodes = read_kdl_text(text);
    if (!nodes.ok()) {
      return nodes.error();
    }
    NodePieces one;
    one.pieces.push_back(std::move(nodes).value());
    one.readers.push_back(0);
    return one;
  };
  if (cuts.size() < 3) {
    return whole();
  }
  const std::size_t count = cuts.size() - 1;
  read.pieces.resize(count);
  read.readers.resize(count);
  std::atomic<bool> failed{false};
  pool.for_each(count, [&](std::size_t i, std::size_t worker) {
    // A failed piece means the whole text is read again: the others need
    // not be read any more.
    if (failed.load(std::memory_order_relaxed)) {
      return;
    }
    auto nodes = kdl::parse_top_level_range(text, cuts[i], cuts[i + 1]);
    if (!nodes.ok()) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    read.pieces[i] = std::move(nodes).value();
    read.readers[i] = worker;
  });
  if (failed.load()) {
    // Each worker frees what it read.
    pool.run([&](std::size_t worker) {
      for (std::size_t i = 0; i < count; ++i) {
        if (read.readers[i] == worker) {
          read.pieces[i] = {};
        }
      }
    });
    return whole();
  }
  return read;
}

}  // namespace kdl2vessun
