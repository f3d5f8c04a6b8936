#pragma once

// The one place where the programs tune the C library's allocator. Each run
// is short-lived and its peak is what counts, so the choices below trade
// memory handed back early for pages that are not faulted in twice; each
// caller says why its road wants the one it picks.

#include <cstddef>

namespace common::heap {

// Every block, however large, comes from the heaps (none gets a mapping of
// its own), and freed memory stays there for reuse instead of being returned
// to the system and faulted in afresh by the next request.
void keep_all_memory();

// Blocks smaller than `map_from` bytes come from the heaps rather than from
// mappings of their own, and a heap is given back only when more than
// `trim_above` bytes lie free at its top.
void keep_blocks_below(std::size_t map_from, std::size_t trim_above);

// At most `count` heaps, however many threads allocate: a thread beyond that
// shares a heap instead of growing one more that would keep its freed memory.
void limit_heaps(std::size_t count);

// Asks the calling thread's heap for `bytes` at once and frees them again:
// after keep_all_memory(), or keep_blocks_below() with a `trim_above` over
// that size, the heap keeps it, so the run grows it once instead of a page
// at a time; a size from keep_blocks_below()'s `map_from` on is taken in
// several blocks below it. It also merges the small blocks freed since
// the last large request, which the allocator otherwise does only then.
// Where the system offers large pages on request, that part of the heap asks
// for them: a run that builds a tree many times its input otherwise spends
// much of its time taking the first touch of one small page after another.
void grow(std::size_t bytes);

// From now on each thread keeps the small blocks it frees, by size, and
// hands them out again to its next requests of that size, however many it
// freed at once. The C library keeps only a few of each size at hand and
// sorts the rest back into its bins, to split them apart again on the next
// requests: a road that frees one piece's tree of many small blocks and
// builds the next one's alike pays for that twice per block. The kept
// blocks stay the thread's, even after it ends, so this is for programs whose
// threads live as long as the run; memory freed never shrinks the process
// anyway once keep_all_memory() is in force. Nothing under the
// sanitizers, whose allocator must see every block.
void keep_freed_blocks();

}  // namespace common::heap
