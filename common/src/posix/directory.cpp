/*
 * Lists directories and queries what a path, a name within a directory or an open descriptor
 * refers to. Both ways of listing end in one read loop, which runs on a stream that closes itself
 * on return, and the queries turn a stat result into the same status record. The functions taking
 * a descriptor resolve names relative to it, so a caller can walk a tree one opened directory at a
 * time. Failures come back as values carrying the system's error text.
 */
#include "common/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform.hpp"

namespace common::directory {

namespace {

Kind kind_of(mode_t mode) {
  return S_ISREG(mode)   ? Kind::regular_file
         : S_ISDIR(mode) ? Kind::directory
         : S_ISLNK(mode) ? Kind::symbolic_link
                         : Kind::other;
}

// Lets the constant be passed straight to openat and fstatat as the directory.
static_assert(kCurrentDirectory == AT_FDCWD);

// Most file systems say in the listing what an entry is; the others leave
// it to a query of the entry itself.
Kind kind_of(int directory, const dirent& item) {
  switch (item.d_type) {
    case DT_REG:
      return Kind::regular_file;
    case DT_DIR:
      return Kind::directory;
    case DT_LNK:
      return Kind::symbolic_link;
    case DT_UNKNOWN: {
      // The link itself is queried, not its target, to agree with DT_LNK above. An entry whose
      // query fails, for instance because it has just been removed, is reported as a regular file.
      struct stat st {};
      return ::fstatat(directory, item.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st.st_mode)
                                                                              : Kind::regular_file;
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

Result<std::vector<Entry>> read_listing(const Listing& listing) {
  std::vector<Entry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // without this reset an old value would look like a failure.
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
      entries.push_back(
          Entry{.name = std::string(name), .kind = kind_of(::dirfd(listing.get()), *item)});
    }
  }
}

Status status_from(const struct stat& st) {
  return Status{.kind = kind_of(st.st_mode),
                .volume = static_cast<std::uint64_t>(st.st_dev),
                .file = static_cast<std::uint64_t>(st.st_ino),
                .size = static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

bool is_separator(char32_t c) { return c == '/'; }

Result<std::vector<Entry>> list(const std::string& path) {
  Listing listing(::opendir(path.c_str()));
  if (listing.get() == nullptr) {
    return Error{os_error_text(errno)};
  }
  return read_listing(listing);
}

Result<Status, StatusError> status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR counts as missing too: with a regular file "a", nothing can exist at "a/b".
    return StatusError{.missing = errno == ENOENT || errno == ENOTDIR,
                       .message = os_error_text(errno)};
  }
  return status_from(st);
}

Result<int, OpenError> open_at(int parent, const std::string& name, bool follow) {
  const int fd = ::openat(parent, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    // With O_NOFOLLOW a symbolic link fails with one of these two, and so does a name that is no
    // directory. The descriptor returned on success is the caller's to close.
    return OpenError{.replaced = errno == ELOOP || errno == ENOTDIR,
                     .message = os_error_text(errno)};
  }
  return fd;
}

Result<Status> status_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return Error{os_error_text(errno)};
  }
  return status_from(st);
}

Result<std::vector<Entry>> list_at(int directory) {
  // The listing gets a descriptor of its own; the directory's stays open.
  const int listing_fd = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) {
    return Error{os_error_text(errno)};
  }
  Listing listing(::fdopendir(listing_fd));
  if (listing.get() == nullptr) {
    // Saved first, as close may change errno. The descriptor is closed by hand only here; once
    // fdopendir succeeds, closedir does it.
    const int error = errno;
    ::close(listing_fd);
    return Error{os_error_text(error)};
  }
  return read_listing(listing);
}

Result<Status, StatusError> status_at(int directory, const std::string& name, bool follow) {
  struct stat st {};
  if (::fstatat(directory, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    return StatusError{
        .missing = error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES,
        .message = os_error_text(error)};
  }
  return status_from(st);
}

}  // namespace common::directory
