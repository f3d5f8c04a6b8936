#include "discovery.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "common/directory.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace precompress {

const std::array<std::string_view, 123> NON_COMPRESSIBLE_EXTENSIONS = {
    "7z",   "air",   "amlx", "apk",    "apng",    "appinstaller", "appx",         "appxbundle",
    "arj",  "au",    "avif", "bdoc",   "boz",     "br",           "bz",           "bz2",
    "caf",  "class", "doc",  "docx",   "dot",     "dvi",          "ear",          "epub",
    "flv",  "gdoc",  "gif",  "gsheet", "gslides", "gz",           "iges",         "igs",
    "jar",  "jnlp",  "jp2",  "jpe",    "jpeg",    "jpf",          "jpg",          "jpg2",
    "jpgm", "jpm",   "jpx",  "kmz",    "latex",   "m1v",          "m2a",          "m2v",
    "m3a",  "m4a",   "mesh", "mk3d",   "mks",     "mkv",          "mov",          "mp2",
    "mp2a", "mp3",   "mp4",  "mp4a",   "mp4v",    "mpe",          "mpeg",         "mpg",
    "mpg4", "mpga",  "msg",  "msh",    "msix",    "msixbundle",   "odg",          "odp",
    "ods",  "odt",   "oga",  "ogg",    "ogv",     "ogx",          "opus",         "p12",
    "pdf",  "pfx",   "pgp",  "pkpass", "png",     "pot",          "pps",          "ppt",
    "pptx", "qt",    "ser",  "silo",   "sit",     "snd",          "spx",          "stpxz",
    "stpz", "swf",   "tif",  "tiff",   "ubj",     "usdz",         "vbox-extpack", "vrml",
    "war",  "wav",   "weba", "webm",   "wmv",     "wrl",          "x3dbz",        "x3dvz",
    "xla",  "xlc",   "xlm",  "xls",    "xlsx",    "xlt",          "xlw",          "xpi",
    "xps",  "zip",   "zst"};

namespace {

using common::Error;
using common::Result;

using FileId = std::pair<std::uint64_t, std::uint64_t>;

enum class Kind { RegularFile, Directory, Other };

struct Entry {
  std::string name;
  Kind kind = Kind::Other;
  bool link = false;
  FileId id;
  std::uint64_t size = 0;
};

Entry entry_of(std::string name, const common::directory::Status& st) {
  Entry entry{.name = std::move(name), .id = {st.volume, st.file}, .size = st.size};
  // FIFOs, sockets and devices are neither: reading a FIFO that nobody
  // writes would stall a job for ever.
  if (st.kind == common::directory::Kind::regular_file) {
    entry.kind = Kind::RegularFile;
  } else if (st.kind == common::directory::Kind::directory) {
    entry.kind = Kind::Directory;
  }
  return entry;
}

// Follows links, as every type test of the walk does. What cannot be
// examined because it is not there or not ours to see (a dangling link, a
// link loop, a vanished entry, no access) is silently neither file nor
// directory; any other failure is an error.
Result<Entry> examine(int directory_fd, const common::directory::Entry& listed) {
  auto status = common::directory::status_at(directory_fd, listed.name, true);
  if (!status.ok()) {
    if (status.error().missing) {
      return Entry{.name = listed.name};
    }
    return Error{status.error().message};
  }
  Entry entry = entry_of(listed.name, status.value());
  entry.link = listed.kind == common::directory::Kind::symbolic_link;
  return entry;
}

// The entries of a directory in the order the system lists them, skipped
// names left out, each examined. They are read in full before the walk
// descends, so that a deep tree does not hold one open listing per level.
Result<std::vector<Entry>> list_entries(const std::shared_ptr<const Directory>& directory) {
  auto open = open_directory(directory);
  if (!open.ok()) {
    return open.error();
  }
  const int fd = open.value().fd();
  auto listed = common::directory::list_at(fd);
  if (!listed.ok()) {
    return listed.error();
  }
  std::vector<Entry> entries;
  for (const common::directory::Entry& item : listed.value()) {
    // Decided on the name alone, so a skipped entry costs no metadata query.
    if (is_skipped(item.name)) {
      continue;
    }
    auto entry = examine(fd, item);
    if (!entry.ok()) {
      return entry.error();
    }
    entries.push_back(std::move(entry.value()));
  }
  return entries;
}

std::string join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') {
    return directory + name;
  }
  return directory + "/" + name;
}

// One directory of the walk with the entries still to be taken.
struct Level {
  std::shared_ptr<const Directory> directory;
  std::string path;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

// Depth-first with a stack of its own, so that the depth of the tree is
// bounded by memory and not by the thread's stack. The directories on the
// stack are the ancestors, so a link back up to one of them is recognised
// as a loop.
Result<std::vector<Asset>> walk(std::shared_ptr<const Directory> top, const std::string& path) {
  std::vector<Asset> assets;
  std::vector<Level> stack;
  std::set<FileId> ancestors;
  const auto enter = [&](std::shared_ptr<const Directory> directory,
                         std::string directory_path) -> Result<common::Ok> {
    auto entries = list_entries(directory);
    if (!entries.ok()) {
      return entries.error();
    }
    ancestors.insert({directory->device, directory->inode});
    stack.push_back(Level{.directory = std::move(directory),
                          .path = std::move(directory_path),
                          .entries = std::move(entries.value())});
    return common::Ok{};
  };
  if (auto entered = enter(std::move(top), path); !entered.ok()) {
    return entered.error();
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      ancestors.erase({level.directory->device, level.directory->inode});
      stack.pop_back();
      continue;
    }
    Entry& entry = level.entries[level.next++];
    switch (entry.kind) {
      case Kind::RegularFile:
        assets.push_back(Asset{.path = join(level.path, entry.name),
                               .directory = level.directory,
                               .name = std::move(entry.name),
                               .size = entry.size,
                               .device = entry.id.first,
                               .inode = entry.id.second});
        break;
      case Kind::Directory: {
        if (ancestors.count(entry.id) != 0) {
          break;
        }
        auto child = std::make_shared<const Directory>(Directory{.parent = level.directory,
                                                                 .name = entry.name,
                                                                 .through_link = entry.link,
                                                                 .device = entry.id.first,
                                                                 .inode = entry.id.second});
        // `level` is not used past this point: entering may move the stack.
        if (auto entered = enter(std::move(child), join(level.path, entry.name)); !entered.ok()) {
          return entered.error();
        }
        break;
      }
      case Kind::Other:
        break;
    }
  }
  return assets;
}

// The directory a command-line path names, or the one it lies in, with the
// name it has there.
std::pair<std::string, std::string> split_path(const std::string& path) {
  std::size_t slash = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (common::directory::is_separator(static_cast<unsigned char>(path[i]))) {
      slash = i;
    }
  }
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::shared_ptr<const Directory> top_directory(const std::string& path,
                                               const common::directory::Status& st) {
  return std::make_shared<const Directory>(
      Directory{.name = path, .device = st.volume, .inode = st.file});
}

}  // namespace

std::optional<std::string_view> extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") {
    return std::nullopt;
  }
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

bool is_skipped(std::string_view name) {
  const auto extension = extension_of(name);
  if (!extension || !common::utf8::is_valid(*extension)) {
    return false;
  }
  return std::find(kOwnSuffixes.begin(), kOwnSuffixes.end(), *extension) != kOwnSuffixes.end() ||
         std::find(NON_COMPRESSIBLE_EXTENSIONS.begin(), NON_COMPRESSIBLE_EXTENSIONS.end(),
                   *extension) != NON_COMPRESSIBLE_EXTENSIONS.end();
}

Result<std::vector<Asset>> collect_asset_paths(const std::string& path) {
  using common::directory::Kind;
  auto status = common::directory::status(path);
  if (!status.ok() ||
      (status.value().kind != Kind::directory && status.value().kind != Kind::regular_file)) {
    return Error{"Invalid path"};
  }
  const common::directory::Status& st = status.value();
  if (st.kind == Kind::directory) {
    return walk(top_directory(path, st), path);
  }
  auto [directory_path, name] = split_path(path);
  auto directory_status = common::directory::status(directory_path);
  if (!directory_status.ok()) {
    return Error{directory_status.error().message};
  }
  return std::vector<Asset>{{.path = path,
                             .directory = top_directory(directory_path, directory_status.value()),
                             .name = std::move(name),
                             .size = st.size,
                             .device = st.volume,
                             .inode = st.file}};
}

std::vector<Asset> remove_duplicates(std::vector<Asset> assets) {
  std::set<FileId> seen;
  std::vector<Asset> unique;
  unique.reserve(assets.size());
  for (Asset& asset : assets) {
    if (seen.insert({asset.device, asset.inode}).second) {
      unique.push_back(std::move(asset));
    }
  }
  return unique;
}

}  // namespace precompress
