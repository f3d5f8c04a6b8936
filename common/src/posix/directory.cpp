#include "common/directory.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/platform.hpp"

namespace common::directory {

namespace {

Kind kind_of(mode_t mode) {
  return S_ISREG(mode) ? Kind::regular_file
         : S_ISDIR(mode) ? Kind::directory
         : S_ISLNK(mode) ? Kind::symbolic_link
                         : Kind::other;
}

// Most file systems say in the listing what an entry is; the others leave
// it to a query of the entry itself.
Kind kind_of(const std::string& directory, const dirent& item) {
  switch (item.d_type) {
    case DT_REG:
      return Kind::regular_file;
    case DT_DIR:
      return Kind::directory;
    case DT_LNK:
      return Kind::symbolic_link;
    case DT_UNKNOWN: {
      std::string path = directory;
      if (path.empty() || path.back() != '/') {
        path += '/';
      }
      path += item.d_name;
      struct stat st {};
      return ::lstat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : Kind::regular_file;
    }
    default:
      return Kind::other;
  }
}

// Closes a directory listing when its owner goes out of scope.
class Listing {
 public:
  explicit Listing(DIR* dir) : dir_(dir) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (dir_ != nullptr) {
      ::closedir(dir_);
    }
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool is_separator(char32_t c) { return c == '/'; }

Result<std::vector<Entry>> list(const std::string& path) {
  Listing listing(::opendir(path.c_str()));
  if (listing.get() == nullptr) {
    return Error{os_error_text(errno)};
  }
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(listing.get());
    if (item == nullptr) {
      if (errno != 0) {
        return Error{os_error_text(errno)};
      }
      return entries;
    }
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") {
      entries.push_back(Entry{.name = std::string(name), .kind = kind_of(path, *item)});
    }
  }
}

Result<Status, StatusError> status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return StatusError{.missing = errno == ENOENT || errno == ENOTDIR, .message = os_error_text(errno)};
  }
  return Status{.kind = kind_of(st.st_mode),
                .volume = static_cast<std::uint64_t>(st.st_dev),
                .file = static_cast<std::uint64_t>(st.st_ino),
                .size = static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace common::directory
