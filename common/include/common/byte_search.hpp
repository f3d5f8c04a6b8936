#pragma once

// Finding the next of a few bytes in a text sixteen bytes at a time where
// the processor allows it: the scanners of the configuration language spend
// most of their time passing over plain text to the next quote, backslash or
// line feed.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {

// The offset of the first byte of data[from, size) that equals a, b or c, or
// `size` when there is none (`from` past `size` included).
inline std::size_t find_first_of(const char* data, std::size_t from, std::size_t size, char a,
                                 char b, char c) {
  std::size_t pos = from;
#if defined(__SSE2__)
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  const __m128i want_c = _mm_set1_epi8(c);
  for (; pos + 16 <= size; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, want_a), _mm_cmpeq_epi8(chunk, want_b)),
                     _mm_cmpeq_epi8(chunk, want_c));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      return pos + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
#endif
  for (; pos < size; ++pos) {
    const char byte = data[pos];
    if (byte == a || byte == b || byte == c) {
      return pos;
    }
  }
  return size;
}

}  // namespace common
