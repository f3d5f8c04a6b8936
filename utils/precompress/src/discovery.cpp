#include "discovery.hpp"

#include <algorithm>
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
  Kind kind = Kind::Other;
  FileId id;
  std::uint64_t size = 0;
};

// Follows links. What cannot be examined (a dangling link, a vanished entry,
// no access) counts as neither file nor directory. FIFOs, sockets and devices
// count as neither too: reading a FIFO that nobody writes would stall a job
// for ever.
Entry examine(const std::string& path) {
  auto status = common::directory::status(path);
  if (!status.ok()) {
    return {};
  }
  const common::directory::Status& st = status.value();
  Entry entry{.id = {st.volume, st.file}, .size = st.size};
  if (st.kind == common::directory::Kind::regular_file) {
    entry.kind = Kind::RegularFile;
  } else if (st.kind == common::directory::Kind::directory) {
    entry.kind = Kind::Directory;
  }
  return entry;
}

// The names of a directory's entries in the order the system lists them.
// They are read in full before the walk descends, so that a deep tree does
// not hold one open listing per level.
Result<std::vector<std::string>> list_names(const std::string& path) {
  auto entries = common::directory::list(path);
  if (!entries.ok()) {
    return entries.error();
  }
  std::vector<std::string> names;
  names.reserve(entries.value().size());
  for (common::directory::Entry& entry : entries.value()) {
    names.push_back(std::move(entry.name));
  }
  return names;
}

std::string join(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') {
    return directory + name;
  }
  return directory + "/" + name;
}

// `ancestors` holds the directories from the command-line path down to
// `path`, so a link back up to one of them is recognised as a loop.
Result<common::Ok> walk(const std::string& path, std::vector<FileId>& ancestors,
                        std::vector<Asset>& assets) {
  auto names = list_names(path);
  if (!names.ok()) {
    return names.error();
  }
  for (const std::string& name : names.value()) {
    // Decided on the name alone, so a skipped entry costs no metadata query.
    if (is_skipped(name)) {
      continue;
    }
    std::string entry_path = join(path, name);
    const Entry entry = examine(entry_path);
    switch (entry.kind) {
      case Kind::RegularFile:
        assets.push_back(Asset{.path = std::move(entry_path),
                               .size = entry.size,
                               .device = entry.id.first,
                               .inode = entry.id.second});
        break;
      case Kind::Directory: {
        if (std::find(ancestors.begin(), ancestors.end(), entry.id) != ancestors.end()) {
          break;
        }
        ancestors.push_back(entry.id);
        auto walked = walk(entry_path, ancestors, assets);
        ancestors.pop_back();
        if (!walked.ok()) {
          return walked;
        }
        break;
      }
      case Kind::Other:
        break;
    }
  }
  return common::Ok{};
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
  const Entry entry = examine(path);
  switch (entry.kind) {
    case Kind::RegularFile:
      return std::vector<Asset>{
          {.path = path, .size = entry.size, .device = entry.id.first, .inode = entry.id.second}};
    case Kind::Directory: {
      std::vector<FileId> ancestors{entry.id};
      std::vector<Asset> assets;
      auto walked = walk(path, ancestors, assets);
      if (!walked.ok()) {
        return walked.error();
      }
      return assets;
    }
    case Kind::Other:
      break;
  }
  return Error{"Invalid path"};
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
