#pragma once

// Decoders that share no code with the program's encoders, so a sibling that
// decodes here is a valid stream of its format.

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <optional>
#include <string>
#include <string_view>

namespace precompress_test {

// zlib's inflate with the given window bits: 31 reads a gzip member (and
// checks its CRC and size), -15 a raw DEFLATE stream.
inline std::optional<std::string> inflate_with(std::string_view data, int window_bits) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) {
    return std::nullopt;
  }
  return out;
}

inline std::optional<std::string> gunzip(std::string_view data) { return inflate_with(data, 31); }

inline std::optional<std::string> inflate_raw(std::string_view data) {
  return inflate_with(data, -15);
}

inline std::optional<std::string> unbrotli(std::string_view data, std::size_t expected_size) {
  std::string out(expected_size + 1, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

inline std::optional<std::string> unzstd(std::string_view data, std::size_t expected_size) {
  std::string out(expected_size + 1, '\0');
  const std::size_t size = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
  if (ZSTD_isError(size)) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace precompress_test
