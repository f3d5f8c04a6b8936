/*
 * Runs the encoders on real files and checks the siblings they write. Most tests go through
 * write_siblings and read the results back with independent decoders, or compare exact bytes where
 * the format settings must hold. One test calls the encoders directly on descriptors that cannot
 * be read or written. The last two look at the directory afterwards: permissions, replaced links,
 * and no temporary files left over.
 */
#include "encode.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fd.hpp"
#include "decoders.hpp"
#include "test_files.hpp"

namespace precompress {
namespace {

using precompress_test::read_text;
using precompress_test::TempDir;
using precompress_test::write_text;

// write_siblings on a path, through its directory as a walk opens it.
common::Result<common::Ok> write_siblings_of(const std::string& path) {
  // Splits "/x/site.css" into the directory "/x" and the name "site.css". The path must contain a
  // slash that is not its first character. The descriptor stays open until write_siblings has
  // returned, as the siblings are created and renamed through it.
  const auto slash = path.rfind('/');
  const common::Fd directory(::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY));
  return write_siblings(directory.get(), path.substr(slash + 1));
}

// The length is given because the header contains zero bytes; without it the string would end
// after the first three.
const std::string kGzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);

// Lowest byte first, as in the gzip trailer: 0x01020304 gives the bytes 04 03 02 01.
std::string le32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) {
    bytes += static_cast<char>((value >> shift) & 0xff);
  }
  return bytes;
}

// A random-looking block defeats every encoder, so the output buffers fill
// and the encoders run through many write rounds.
std::string incompressible(std::size_t size) {
  std::string bytes;
  // A fixed start makes the bytes the same in every run. It must not be zero, since shifts and
  // xors would then yield zero forever.
  std::uint64_t state = 88172645463325252ULL;
  while (bytes.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes += static_cast<char>(state & 0xff);
  }
  return bytes;
}

struct Sample {
  const char* name;
  std::string content;
};

// Sizes run from nothing to several hundred thousand bytes. The mixed sample puts text, noise and
// a long run of spaces in one stream, so an encoder has to cope with changing data midway.
std::vector<Sample> samples() {
  return {
      {.name = "empty"},
      {.name = "one byte", .content = "a"},
      {.name = "one read chunk", .content = precompress_test::sample_text(8192)},
      {.name = "text", .content = precompress_test::sample_text(300000, 7)},
      {.name = "incompressible", .content = incompressible(200000)},
      {.name = "mixed",
       .content =
           precompress_test::sample_text(50000) + incompressible(70000) + std::string(100000, ' ')},
  };
}

TEST(Encode, SiblingPathAppendsTheSuffixToTheFileName) {
  const struct {
    const char* asset;
    const char* expected;
  } cases[] = {
      {.asset = "site.css", .expected = "site.css.gz"},
      {.asset = "README", .expected = "README.gz"},
      {.asset = ".htaccess", .expected = ".htaccess.gz"},
      {.asset = "dir.v2/page.html.gz", .expected = "dir.v2/page.html.gz.gz"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.asset);
    EXPECT_EQ(sibling_path(row.asset, "gz"), row.expected);
  }
}

// All samples use the same asset name, so from the second round on each sibling also replaces the
// one from the round before.
TEST(Encode, EverySiblingDecodesToTheAsset) {
  TempDir dir;
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.name);
    const std::string asset = dir / "asset.txt";
    write_text(asset, sample.content);
    ASSERT_TRUE(write_siblings_of(asset).ok());

    const std::string gz = read_text(asset + ".gz");
    EXPECT_EQ(gz.substr(0, 10), kGzipHeader);
    // Ten bytes of header and eight of trailer are the least a member can have; the check also
    // keeps the subtraction below from wrapping around.
    ASSERT_GE(gz.size(), 18u);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(sample.content.data()),
                           static_cast<uInt>(sample.content.size()));
    // The trailer is the CRC of the uncompressed content followed by its size, both worked out
    // here from the sample itself.
    EXPECT_EQ(gz.substr(gz.size() - 8),
              le32(static_cast<std::uint32_t>(crc)) +
                  le32(static_cast<std::uint32_t>(sample.content.size())));
    EXPECT_EQ(precompress_test::gunzip(gz), sample.content);
    EXPECT_EQ(precompress_test::inflate_raw(read_text(asset + ".deflate")), sample.content);
    EXPECT_EQ(precompress_test::unbrotli(read_text(asset + ".br"), sample.content.size()),
              sample.content);
    EXPECT_EQ(precompress_test::unzstd(read_text(asset + ".zst"), sample.content.size()),
              sample.content);
  }
}

TEST(Encode, EmptyAssetGetsAnEmptyFinalBlock) {
  TempDir dir;
  write_text(dir / "empty", "");
  ASSERT_TRUE(write_siblings_of(dir / "empty").ok());
  // The final-block bit, two bits for fixed codes and the seven-bit end code make ten bits, hence
  // two bytes. In the gzip sibling eight zeros follow, as the CRC and the size of no data are both
  // 0.
  const std::string empty_block("\x03\x00", 2);
  EXPECT_EQ(read_text(dir / "empty.gz"), kGzipHeader + empty_block + std::string(8, '\0'));
  EXPECT_EQ(read_text(dir / "empty.deflate"), empty_block);
}

TEST(Encode, FrameHeadersCarryTheWindowsAndNoChecksum) {
  TempDir dir;
  // At 2^20 bytes the asset is larger than the 2^17 window, so the frame header has to state a
  // window smaller than the content.
  write_text(dir / "big.js", precompress_test::sample_text(1 << 20, 3));
  ASSERT_TRUE(write_siblings_of(dir / "big.js").ok());

  const std::string zst = read_text(dir / "big.js.zst");
  ASSERT_GE(zst.size(), 6u);
  EXPECT_EQ(zst.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4));
  const auto descriptor = static_cast<unsigned char>(zst[4]);
  EXPECT_EQ(descriptor & 0x04, 0) << "content checksum flag";
  // With this flag set the window byte would be left out and the byte at index 5 would mean
  // something else, so the test stops here.
  ASSERT_EQ(descriptor & 0x20, 0) << "a streamed frame has a window descriptor";
  // Exponent 7 and mantissa 0: a window of 2^17 bytes.
  EXPECT_EQ(static_cast<unsigned char>(zst[5]), 0x38);

  // The first four bits of a Brotli stream: 1, then 22 - 17 = 5.
  const std::string br = read_text(dir / "big.js.br");
  ASSERT_FALSE(br.empty());
  // 0x0b is 1011 in binary: the lowest bit is 1 and the three above it are 101, which is 5.
  EXPECT_EQ(static_cast<unsigned char>(br[0]) & 0x0f, 0x0b);
}

TEST(Encode, ReadAndWriteFailuresAreReported) {
  TempDir dir;
  write_text(dir / "asset.css", precompress_test::sample_text(20000));
  const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int asset = ::open((dir / "asset.css").c_str(), O_RDONLY);
  const int readable_only = ::open((dir / "asset.css").c_str(), O_RDONLY);
  const int sink = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(directory, 0);
  const struct {
    const char* name;
    common::Result<common::Ok> (*encode)(int, int);
  } encoders[] = {{.name = "gzip", .encode = encode_gzip},
                  {.name = "deflate", .encode = encode_deflate},
                  {.name = "brotli", .encode = encode_brotli},
                  {.name = "zstd", .encode = encode_zstd}};
  for (const auto& encoder : encoders) {
    SCOPED_TRACE(encoder.name);
    // A directory can be opened for reading, but read on it fails, so the error arises inside the
    // encoder and not at the open.
    auto read_failure = encoder.encode(directory, sink);
    ASSERT_FALSE(read_failure.ok());
    EXPECT_EQ(read_failure.error().message, "Is a directory (os error 21)");
    // The encoders share this descriptor and read from its current offset, so it is rewound before
    // each write test to offer the full content again.
    ASSERT_EQ(::lseek(asset, 0, SEEK_SET), 0);
    auto write_failure = encoder.encode(asset, readable_only);
    ASSERT_FALSE(write_failure.ok());
    EXPECT_EQ(write_failure.error().message, "Bad file descriptor (os error 9)");
  }
  for (int fd : {directory, asset, readable_only, sink}) {
    ::close(fd);
  }
}

TEST(Encode, SiblingsReplaceWhateverStandsAtTheirNamesAndLeaveNoTemporaryFiles) {
  TempDir dir;
  write_text(dir / "site/page.html", "<p>new</p>");
  ::chmod((dir / "site/page.html").c_str(), 0604);
  write_text(dir / "site/page.html.gz", "stale, and longer than the new sibling will be");
  ::chmod((dir / "site/page.html.gz").c_str(), 0640);
  // A sibling that is a link: the link is replaced, the file it leads to stays.
  write_text(dir / "store/page.html.br", "stale");
  std::filesystem::create_symlink(dir / "store/page.html.br", dir / "site/page.html.br");

  // A mode passed at creation would lose bits to this mask, 0604 becoming 0600, so the checks
  // below hold just when the mode is set explicitly. The mask belongs to the whole process and is
  // put back right after.
  const mode_t mask = ::umask(077);
  ASSERT_TRUE(write_siblings_of(dir / "site/page.html").ok());
  ::umask(mask);

  EXPECT_EQ(precompress_test::gunzip(read_text(dir / "site/page.html.gz")), "<p>new</p>");
  // symlink_status looks at the entry itself, so a link left in place would not pass for the file
  // it leads to.
  const auto mode = [&](const std::string& name) {
    return std::filesystem::symlink_status(dir / name).permissions();
  };
  EXPECT_EQ(mode("site/page.html.gz"), std::filesystem::perms(0640)) << "kept its own";
  EXPECT_EQ(mode("site/page.html.zst"), std::filesystem::perms(0604)) << "the asset's";
  EXPECT_EQ(mode("site/page.html.br"), std::filesystem::perms(0604)) << "the asset's";
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "site/page.html.br")));
  EXPECT_EQ(precompress_test::unbrotli(read_text(dir / "site/page.html.br"), 10), "<p>new</p>");
  EXPECT_EQ(read_text(dir / "store/page.html.br"), "stale");

  // The iterator also returns hidden names, so a leftover temporary file would show up in this
  // list.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "site")) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"page.html", "page.html.br", "page.html.deflate",
                                             "page.html.gz", "page.html.zst"}));
}

TEST(Encode, AFailedStepLeavesNeitherItsSiblingNorATemporaryFile) {
  TempDir dir;
  auto missing = write_siblings_of(dir / "gone.css");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(precompress_test::exists(dir / "gone.css.gz"));

  // The third sibling's name is taken by a directory: the first two stay.
  write_text(dir / "app.js", "let x = 1;");
  std::filesystem::create_directory(dir / "app.js.br");
  // The .gz and .deflate siblings are finished before .br fails in the rename, because a file
  // cannot replace a directory. Work stops there, so there is no .zst, and the app.js.br in the
  // list is the directory itself.
  auto blocked = write_siblings_of(dir / "app.js");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Is a directory (os error 21)");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"app.js", "app.js.br", "app.js.deflate", "app.js.gz"}));
}

}  // namespace
}  // namespace precompress
