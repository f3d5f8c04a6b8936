#pragma once

// Writes the four encoded siblings of one asset: gzip, raw DEFLATE, Brotli
// and Zstandard, streamed from the asset one after the other. Each sibling
// appears under its final name only once it is complete.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "discovery.hpp"

namespace precompress {

// The asset's path with "." and the suffix appended: site.css gives
// site.css.gz, .htaccess gives .htaccess.gz.
std::string sibling_path(std::string_view asset, std::string_view suffix);

// Each encoder reads `input` to its end and writes one complete stream to
// `output`. The error is the system's error text, or the encoder's own.

// One gzip member with a fixed header (no name, time 0, system 255) around
// raw DEFLATE at level 6, window bits 15, memory level 8.
common::Result<common::Ok> encode_gzip(int input, int output);
// The same DEFLATE stream without any framing.
common::Result<common::Ok> encode_deflate(int input, int output);
// Brotli at quality 11 with a 22-bit window.
common::Result<common::Ok> encode_brotli(int input, int output);
// One Zstandard frame at the default level with a 17-bit window, no checksum.
common::Result<common::Ok> encode_zstd(int input, int output);

// Writes the ".gz", ".deflate", ".br" and ".zst" siblings of the asset named
// `asset` in the directory open as `directory_fd`, in that order; stops at
// the first failure, whose sibling is then not written (the earlier ones
// stay).
common::Result<common::Ok> write_siblings(int directory_fd, const std::string& asset);

// The body of one compression job: write_siblings in the directory the walk
// saw, and on failure one line "Error compressing asset at {}: {}" on
// standard error and the end of the whole process with status 1, leaving no
// temporary file of any job behind.
void compress_asset(const Asset& asset);

}  // namespace precompress
