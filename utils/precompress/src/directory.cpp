/*
 * Opens listed directories for the jobs and shares the descriptors between them. open_directory
 * asks the one cache for a descriptor, which opens missing directories step by step from their
 * parents, and the OpenDirectory it returns gives its use back when destroyed. One mutex guards
 * the entries, their use counts and the idle list, and it is held while directories are opened, so
 * two jobs cannot open the same one twice.
 */
#include "directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/directory.hpp"
#include "common/platform.hpp"
#include "common/system.hpp"

namespace precompress {

namespace {

using common::Error;
using common::Result;

constexpr std::string_view kReplaced = "Directory replaced after it was listed";

// Opens a directory by its name within its parent and accepts it when it is still the one that was
// listed.
Result<int> open_one(int parent_fd, const Directory& directory) {
  const bool top = directory.parent == nullptr;
  auto opened =
      common::directory::open_at(parent_fd, directory.name, top || directory.through_link);
  if (!opened.ok()) {
    // A link, or a file, where the walk saw a directory.
    if (!top && opened.error().replaced) {
      return Error{std::string(kReplaced)};
    }
    return Error{opened.error().message};
  }
  const int fd = opened.value();
  // Asks the open descriptor, not the name, so the directory that is checked is the one that will
  // be used.
  auto status = common::directory::status_of(fd);
  if (!status.ok()) {
    ::close(fd);
    return status.error();
  }
  if (status.value().volume != directory.device || status.value().file != directory.inode) {
    ::close(fd);
    return Error{std::string(kReplaced)};
  }
  return fd;
}

// Every open descriptor, by directory; those no job uses are closed, least
// recently used first, once there are more than `capacity_`.
class DirectoryCache {
 public:
  DirectoryCache() {
    const std::size_t allowed = common::system::open_files_limit();
    // The rest is for the jobs' assets and siblings and for the runtime.
    capacity_ = std::clamp<std::size_t>(allowed / 4, 8, 4096);
  }

  Result<int> acquire(const std::shared_ptr<const Directory>& directory) {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(directory.get()); found != entries_.end()) {
      use(found->second);
      return found->second.fd;
    }
    // Down from the nearest directory still open (or from the top).
    std::vector<std::shared_ptr<const Directory>> chain;
    // With a/b/c wanted and only a open, chain becomes c, b and is then reversed: b is opened from
    // a, and c from b.
    std::shared_ptr<const Directory> base = directory;
    while (base != nullptr && entries_.find(base.get()) == entries_.end()) {
      chain.push_back(base);
      base = base->parent;
    }
    std::reverse(chain.begin(), chain.end());
    int parent_fd = common::directory::kCurrentDirectory;
    if (base != nullptr) {
      Entry& entry = entries_.at(base.get());
      // Counted as used, so that its descriptor stays open until the first step has been opened
      // from it.
      use(entry);
      parent_fd = entry.fd;
    }
    for (const auto& step : chain) {
      auto opened = open_one(parent_fd, *step);
      // The parent has served its purpose whether or not the step was opened, so a failure leaves
      // no use behind.
      if (base != nullptr) {
        unuse(entries_.at(base.get()));
      }
      if (!opened.ok()) {
        return opened.error();
      }
      entries_.emplace(step.get(), Entry{.directory = step, .fd = opened.value()});
      base = step;
      parent_fd = opened.value();
    }
    // The last directory keeps the use it was created with; it now belongs to the caller, who
    // gives it back through release.
    return parent_fd;
  }

  void release(const Directory* directory) {
    std::lock_guard lock(mutex_);
    unuse(entries_.at(directory));
  }

 private:
  struct Entry {
    // Keeps the key alive while the descriptor is kept.
    std::shared_ptr<const Directory> directory;
    int fd = -1;
    // Starts at 1 because a new entry is in use by the walk that opened it.
    unsigned users = 1;
    // Valid only while users is 0, when the directory is on the idle list.
    std::list<const Directory*>::iterator idle;
  };

  void use(Entry& entry) {
    if (entry.users++ == 0) {
      idle_.erase(entry.idle);
    }
  }

  void unuse(Entry& entry) {
    if (--entry.users == 0) {
      entry.idle = idle_.insert(idle_.end(), entry.directory.get());
      // The front has been idle longest. Directories in use are not on the list, so the cache may
      // stay above its capacity while they are needed.
      while (entries_.size() > capacity_ && !idle_.empty()) {
        const auto oldest = entries_.find(idle_.front());
        ::close(oldest->second.fd);
        idle_.pop_front();
        entries_.erase(oldest);
      }
    }
  }

  std::mutex mutex_;
  std::unordered_map<const Directory*, Entry> entries_;
  std::list<const Directory*> idle_;
  std::size_t capacity_ = 0;
};

DirectoryCache& cache() {
  static DirectoryCache instance;
  return instance;
}

}  // namespace

OpenDirectory::~OpenDirectory() {
  if (directory_ != nullptr) {
    cache().release(directory_);
  }
}

Result<OpenDirectory> open_directory(const std::shared_ptr<const Directory>& directory) {
  auto fd = cache().acquire(directory);
  if (!fd.ok()) {
    return fd.error();
  }
  // The plain pointer stays valid, as the cache entry shares ownership of the directory and is not
  // dropped while in use.
  return OpenDirectory(directory.get(), fd.value());
}

}  // namespace precompress
