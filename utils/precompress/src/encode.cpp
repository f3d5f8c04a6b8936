/*
 * Turns one asset into its four encoded siblings, streaming from descriptor to descriptor through
 * fixed-size buffers, so a file is never held in memory whole. A job enters at compress_asset,
 * which opens the asset's directory; write_siblings then takes the table of encodings in order,
 * and for each one the input is opened afresh, a sibling created, the encoder run and the sibling
 * committed. Errors travel back up as Result values until compress_asset ends the process with
 * them. Exhausted memory does not take that path: it ends the process where it is noticed.
 */
#include "encode.hpp"

#include <brotli/encode.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/fd.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "sibling_file.hpp"

namespace precompress {

namespace {

using common::Error;
using common::Ok;
using common::Result;

constexpr std::size_t kReadChunk = 8192;
constexpr std::size_t kOutputBuffer = 32768;
constexpr std::size_t kBrotliBuffer = 4096;

// The same bytes open every gzip sibling, so nothing about the asset, such as its name or time,
// enters the header and equal content gives equal output.
constexpr std::array<unsigned char, 10> kGzipHeader = {0x1f, 0x8b, 0x08, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0xff};

// Reads errno, so it must be called straight after the failed call, before another one can
// overwrite it.
Error last_error() { return Error{common::os_error_text(errno)}; }

// Up to `size` bytes; 0 at the end of the input.
Result<std::size_t> read_chunk(int fd, unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    // A signal that arrives before any data was read is no failure, so the read is simply
    // repeated. A short read is returned as it is, since callers take only 0 for the end.
    if (errno != EINTR) {
      return last_error();
    }
  }
}

Result<Ok> write_bytes(int fd, const unsigned char* data, std::size_t size) {
  return common::write_all(fd, std::string_view(reinterpret_cast<const char*>(data), size));
}

// The encoders' own allocations end the process as any other allocation
// does when memory is exhausted; left to themselves, Brotli's would exit
// with status 1 and no word, and zlib's would come back as an ordinary
// encoder error.
void* allocate_or_end(std::size_t size) {
  void* memory = std::malloc(size);
  // malloc may answer a request for zero bytes with null, which does not mean that memory has run
  // out.
  if (memory == nullptr && size != 0) {
    common::fatal_out_of_memory();
  }
  return memory;
}

void* brotli_allocate(void* /*opaque*/, std::size_t size) { return allocate_or_end(size); }

void brotli_free(void* /*opaque*/, void* memory) { std::free(memory); }

voidpf zlib_allocate(voidpf /*opaque*/, uInt items, uInt size) {
  // Widened before multiplying: two 32-bit factors could otherwise wrap and yield a block smaller
  // than zlib was promised.
  return allocate_or_end(std::size_t{items} * size);
}

void zlib_free(voidpf /*opaque*/, voidpf memory) { std::free(memory); }

Error zlib_error(int rc) {
  if (rc == Z_MEM_ERROR) {
    common::fatal_out_of_memory();
  }
  return Error{zError(rc)};
}

// Lowest byte first, as the gzip trailer requires: 0x12345678 is appended as 78 56 34 12.
void append_le32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

// Releases the compressor's memory whichever way the encoding ends.
class Deflater {
 public:
  Deflater() = default;
  // zlib's internal state points back at its z_stream, so the stream must stay at one address; a
  // copy would also release the same memory twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (started_) {
      deflateEnd(&stream_);
    }
  }
  Result<Ok> start() {
    // The allocators must be in place before deflateInit2, which already allocates through them.
    stream_.zalloc = zlib_allocate;
    stream_.zfree = zlib_free;
    // Negative window bits ask zlib for a raw stream; we frame it ourselves.
    const int rc = deflateInit2(&stream_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
      return zlib_error(rc);
    }
    // Set only after success, so that the destructor does not call deflateEnd on a stream that was
    // never initialised.
    started_ = true;
    return Ok{};
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// Raw DEFLATE from `input` to `output`; with `gzip_framing`, inside the fixed
// gzip header and the CRC-32 and size trailer.
Result<Ok> deflate_stream(int input, int output, bool gzip_framing) {
  Deflater deflater;
  if (auto started = deflater.start(); !started.ok()) {
    return started;
  }
  z_stream& stream = deflater.stream();
  if (gzip_framing) {
    if (auto written = write_bytes(output, kGzipHeader.data(), kGzipHeader.size()); !written.ok()) {
      return written;
    }
  }
  std::vector<unsigned char> in(kReadChunk);
  std::vector<unsigned char> out(kOutputBuffer);
  uLong crc = crc32(0, nullptr, 0);
  std::uint32_t size = 0;
  // Runs the compressor over what it holds and writes each buffer it fills.
  auto pump = [&](int flush) -> Result<int> {
    int rc = Z_OK;
    // A completely filled buffer may mean that more output is waiting, so the loop goes on until
    // deflate leaves room and has taken all input. With 100 bytes produced, 32668 stay free and
    // the loop stops; with 32768 produced it runs again. That extra round may find nothing to do
    // and return Z_BUF_ERROR, which is harmless, hence only Z_STREAM_ERROR counts as failure.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) {
        return zlib_error(rc);
      }
      const std::size_t produced = out.size() - stream.avail_out;
      if (auto written = write_bytes(output, out.data(), produced); !written.ok()) {
        return written.error();
      }
    } while (rc != Z_STREAM_END && (stream.avail_in > 0 || stream.avail_out == 0));
    return rc;
  };
  for (;;) {
    auto read = read_chunk(input, in.data(), in.size());
    if (!read.ok()) {
      return read.error();
    }
    const std::size_t n = read.value();
    if (n == 0) {
      break;
    }
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(n);
    if (auto pumped = pump(Z_NO_FLUSH); !pumped.ok()) {
      return pumped.error();
    }
    // The checksum covers the uncompressed bytes. They are still intact here, as deflate only
    // reads its input, and pump has consumed them all, so the next read may overwrite the buffer.
    crc = crc32(crc, in.data(), static_cast<uInt>(n));
    // The trailer holds the size modulo 2^32, so wrapping is intended.
    size += static_cast<std::uint32_t>(n);
  }
  // Also reached with an empty input, which still needs a terminated stream.
  for (;;) {
    auto pumped = pump(Z_FINISH);
    if (!pumped.ok()) {
      return pumped.error();
    }
    if (pumped.value() == Z_STREAM_END) {
      break;
    }
  }
  if (gzip_framing) {
    std::vector<unsigned char> trailer;
    // The format fixes the order: checksum first, then size. uLong may be 64 bits wide, while the
    // checksum fills only the lower 32.
    append_le32(trailer, static_cast<std::uint32_t>(crc));
    append_le32(trailer, size);
    return write_bytes(output, trailer.data(), trailer.size());
  }
  return Ok{};
}

// Releases the Brotli encoder whichever way the encoding ends.
class BrotliEncoder {
 public:
  BrotliEncoder() : state_(BrotliEncoderCreateInstance(brotli_allocate, brotli_free, nullptr)) {}
  BrotliEncoder(const BrotliEncoder&) = delete;
  BrotliEncoder& operator=(const BrotliEncoder&) = delete;
  ~BrotliEncoder() {
    if (state_ != nullptr) {
      BrotliEncoderDestroyInstance(state_);
    }
  }
  BrotliEncoderState* get() const { return state_; }

 private:
  BrotliEncoderState* state_;
};

// Releases the Zstandard context whichever way the encoding ends.
class ZstdContext {
 public:
  ZstdContext() : context_(ZSTD_createCCtx()) {}
  ZstdContext(const ZstdContext&) = delete;
  ZstdContext& operator=(const ZstdContext&) = delete;
  ~ZstdContext() { ZSTD_freeCCtx(context_); }
  ZSTD_CCtx* get() const { return context_; }

 private:
  ZSTD_CCtx* context_;
};

// zstd returns sizes and error codes in the same size_t, so each result has to pass through here
// before it is used as a number.
Result<Ok> zstd_result(std::size_t code) {
  if (ZSTD_isError(code) && ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) {
    common::fatal_out_of_memory();
  }
  if (ZSTD_isError(code)) {
    return Error{ZSTD_getErrorName(code)};
  }
  return Ok{};
}

struct Encoding {
  std::string_view suffix;
  Result<Ok> (*encode)(int input, int output);
};

// Siblings are written in this order. Each suffix must also be in kOwnSuffixes, or a later walk
// could take the siblings for assets; "deflate", for one, is not among the non-compressible
// formats.
constexpr std::array<Encoding, 4> kEncodings = {{
    {"gz", encode_gzip},
    {"deflate", encode_deflate},
    {"br", encode_brotli},
    {"zst", encode_zstd},
}};

Result<Ok> write_sibling(int directory_fd, const std::string& asset, const Encoding& encoding) {
  // Opened anew for every sibling, and before the sibling is created. A link
  // in the tree to a file is taken like the file.
  common::Fd input(common::files::open_for_reading_at(directory_fd, asset));
  if (input.get() < 0) {
    return last_error();
  }
  // A new sibling is as private as its asset is.
  const unsigned mode = common::files::permissions_of(input.get()).value_or(0666) & 0777;
  auto sibling = SiblingFile::create(directory_fd, sibling_path(asset, encoding.suffix),
                                     encoding.suffix, mode);
  if (!sibling.ok()) {
    return sibling.error();
  }
  // Leaving here skips commit, so a sibling is committed only once its encoder has written the
  // complete stream.
  if (auto encoded = encoding.encode(input.get(), sibling.value().fd()); !encoded.ok()) {
    return encoded;
  }
  return sibling.value().commit();
}

}  // namespace

// The suffix is added, not swapped in: "app.js" with "gz" gives "app.js.gz", so "app.js" and
// "app.css" cannot collide.
std::string sibling_path(std::string_view asset, std::string_view suffix) {
  std::string path(asset);
  path.append(".").append(suffix);
  return path;
}

Result<Ok> encode_gzip(int input, int output) { return deflate_stream(input, output, true); }

Result<Ok> encode_deflate(int input, int output) { return deflate_stream(input, output, false); }

Result<Ok> encode_brotli(int input, int output) {
  BrotliEncoder encoder;
  if (encoder.get() == nullptr) {
    common::fatal_out_of_memory();
  }
  BrotliEncoderState* state = encoder.get();
  // Brotli accepts parameters only before the first compression call. The window is given as a
  // base-2 logarithm, so 22 means about 4 MiB.
  if (!BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 11) ||
      !BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 22) ||
      !BrotliEncoderSetParameter(state, BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC)) {
    return Error{"Brotli encoder rejected its parameters"};
  }
  std::vector<unsigned char> in(kBrotliBuffer);
  std::vector<unsigned char> out(kBrotliBuffer);
  const std::uint8_t* next_in = in.data();
  std::size_t available_in = 0;
  std::uint8_t* next_out = out.data();
  std::size_t available_out = out.size();
  bool end_of_input = false;
  // A read failure ends the input like its end does; it is reported once the
  // stream has been finished.
  std::optional<Error> read_error;
  for (;;) {
    // Refilled only when the encoder has taken everything, since a read overwrites the buffer that
    // next_in points into.
    if (available_in == 0 && !end_of_input) {
      auto read = read_chunk(input, in.data(), in.size());
      if (!read.ok()) {
        read_error = read.error();
        end_of_input = true;
      } else if (read.value() == 0) {
        end_of_input = true;
      } else {
        next_in = in.data();
        available_in = read.value();
      }
    }
    // Once FINISH has been requested Brotli accepts no further input; end_of_input is never
    // cleared, so the operation cannot fall back to PROCESS.
    const BrotliEncoderOperation operation =
        end_of_input ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    if (!BrotliEncoderCompressStream(state, operation, &available_in, &next_in, &available_out,
                                     &next_out, nullptr)) {
      return Error{"Brotli encoder failed"};
    }
    const bool finished = end_of_input && BrotliEncoderIsFinished(state);
    // Output gathers across rounds and is written when the buffer is full or the stream complete.
    // If 1000 bytes are left at the end, available_out is 3096 and 4096 - 3096 = 1000 are written.
    if (available_out == 0 || finished) {
      if (auto written = write_bytes(output, out.data(), out.size() - available_out);
          !written.ok()) {
        return written;
      }
      next_out = out.data();
      available_out = out.size();
    }
    if (finished) {
      break;
    }
  }
  // The output is a well-formed stream of truncated content by now, so the error must still be
  // returned to keep the caller from committing it.
  if (read_error) {
    return *read_error;
  }
  return Ok{};
}

Result<Ok> encode_zstd(int input, int output) {
  ZstdContext context;
  if (context.get() == nullptr) {
    end_process("zstd returned null pointer when creating new context", 101);
  }
  ZSTD_CCtx* cctx = context.get();
  // Level 0 selects zstd's default level.
  if (auto r = zstd_result(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 0)); !r.ok()) {
    return r;
  }
  if (auto r = zstd_result(ZSTD_CCtx_loadDictionary(cctx, nullptr, 0)); !r.ok()) {
    return r;
  }
  // Again a base-2 logarithm: 2^17 is a window of 128 KiB, which bounds the memory a decoder needs
  // for it.
  if (auto r = zstd_result(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 17)); !r.ok()) {
    return r;
  }
  std::vector<unsigned char> in(kReadChunk);
  std::vector<unsigned char> out(kOutputBuffer);
  for (;;) {
    auto read = read_chunk(input, in.data(), in.size());
    if (!read.ok()) {
      return read.error();
    }
    if (read.value() == 0) {
      break;
    }
    ZSTD_inBuffer chunk{in.data(), read.value(), 0};
    // One call need not take the whole chunk, so it is offered again from chunk.pos with an
    // emptied output buffer. buffer.pos may be 0 while zstd collects input internally.
    while (chunk.pos < chunk.size) {
      ZSTD_outBuffer buffer{out.data(), out.size(), 0};
      if (auto r = zstd_result(ZSTD_compressStream(cctx, &buffer, &chunk)); !r.ok()) {
        return r;
      }
      if (auto written = write_bytes(output, out.data(), buffer.pos); !written.ok()) {
        return written;
      }
    }
  }
  for (;;) {
    ZSTD_outBuffer buffer{out.data(), out.size(), 0};
    // Returns how many bytes are still to be flushed; the frame is complete only at 0. An error
    // code is not 0 either, so it is sorted out first.
    const std::size_t remaining = ZSTD_endStream(cctx, &buffer);
    if (auto r = zstd_result(remaining); !r.ok()) {
      return r;
    }
    if (auto written = write_bytes(output, out.data(), buffer.pos); !written.ok()) {
      return written;
    }
    if (remaining == 0) {
      return Ok{};
    }
  }
}

// Stops at the first failure; siblings of earlier encodings have been committed by then.
Result<Ok> write_siblings(int directory_fd, const std::string& asset) {
  for (const Encoding& encoding : kEncodings) {
    if (auto written = write_sibling(directory_fd, asset, encoding); !written.ok()) {
      return written;
    }
  }
  return Ok{};
}

void compress_asset(const Asset& asset) {
  // Must outlive write_siblings, because the descriptor is valid only while this object is. The
  // files are reached by asset.name relative to it; asset.path serves the message alone.
  auto directory = open_directory(asset.directory);
  auto written = directory.ok() ? write_siblings(directory.value().fd(), asset.name)
                                : Result<Ok>(directory.error());
  if (!written.ok()) {
    end_process("Error compressing asset at " + asset.path + ": " + written.error().message, 1);
  }
}

}  // namespace precompress
