// The subset sums of window_subset_counter as plain loops, included by the scalar twin and by the
// kernel files built with wider instruction sets, where the compiler widens them. No threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace octamotif {

// Sums over the subsets of one letter whose sixteen values lie `stride` entries apart, over
// `count` entries (a multiple of 16 * stride). The values are taken in tiles of 16 rows of up to
// 256 entries, whose four passes (one per bit of the letter) stay in the first-level cache.
// Internal linkage: each including file keeps the copy built with its own instruction set.
static inline void letter_subset_sums(int32_t* values, size_t count, size_t stride) {
    const size_t tile = std::min<size_t>(stride, 256);
    for (size_t base = 0; base < count; base += 16 * stride)
        for (size_t from = 0; from < stride; from += tile)
            for (uint32_t bit = 1; bit < 16; bit <<= 1)
                for (uint32_t k = 0; k < 16; ++k) {
                    if (!(k & bit)) continue;
                    int32_t* high = values + base + k * stride + from;
                    const int32_t* low = values + base + (k ^ bit) * stride + from;
                    for (size_t i = 0; i < tile; ++i) high[i] += low[i];
                }
}

static inline void subset_sums_by_letters(int32_t* values, uint32_t positions, uint32_t first, uint32_t last) {
    const size_t count = size_t{1} << (4 * positions);
    for (uint32_t p = first; p < last; ++p) letter_subset_sums(values, count, size_t{1} << (4 * p));
}

}  // namespace octamotif
