/*
 * Counts the sequences of every four-letter tail of one head and picks the tails whose control
 * count is low enough. A counter closes the exact sets over letters 7 and 8 into its own rows,
 * then counts from those rows while uniting letters 5 and 6. Kernels are chosen by CPU tier, with
 * the scalar ones here as the fallback.
 */
#include "engine/every_tail_counts.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "codes/conversions.hpp"
#include "engine/every_tail_closure.hpp"

namespace octamotif {

namespace {

constexpr uintptr_t kCacheLineBytes = 64;
constexpr size_t kWordsPerCacheLine = kCacheLineBytes / sizeof(uint64_t);

void count_tails_scalar(const uint64_t* rows, uint32_t words, bool add, const TailPairs& pairs, uint32_t* counts) {
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7) {
            if (!(pairs.letters_7[l6] & (1u << l7))) continue;
            for (uint32_t l8 = 0; l8 < 16; ++l8) {
                const uint32_t r = (l6 << 8) | (l7 << 4) | l8;
                for (uint32_t l5 = 1; l5 < 16; ++l5) {
                    uint32_t total = 0;
                    for (uint32_t w = 0; w < words; ++w) {
                        // Uniting before counting keeps a sequence that holds several of the exact
                        // tails from counting twice. For l5 = 3 and l6 = 1 the union takes a = 0
                        // and 1 with n6 = 0.
                        uint64_t set = 0;
                        for (uint32_t a = 0; a < 4; ++a)
                            for (uint32_t n6 = 0; n6 < 4; ++n6)
                                if ((l5 & (1u << a)) && (l6 & (1u << n6)))
                                    set |= rows[tail_row_word(a, n6, l7, l8, w, words)];
                        total += static_cast<uint32_t>(std::popcount(set));
                    }
                    uint32_t& out = counts[(l5 << 12) | r];
                    out = add ? out + total : total;
                }
            }
        }
}

uint32_t passing_tails_scalar(const uint32_t* positive, const uint32_t* control, const int32_t* most_control,
                              const TailPairs& pairs, uint32_t* out, int32_t* margins) {
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7)
            if (pairs.letters_7[l6] & (1u << l7)) margins[(l6 << 4) | l7] = kNoMargin;
    uint32_t n = 0;
    for (uint32_t raw = 0; raw < kRawTailCount; ++raw) {
        if (has_empty_position(raw, 4) || !(pairs.letters_7[(raw >> 8) & 15u] & (1u << ((raw >> 4) & 15u)))) continue;
        // Widened to signed 64 bits so that a limit of -1 compares below every control count. With
        // a limit of 6, a control count of 9 fails and offers a margin of 3.
        const int64_t most = most_control[positive[raw]];
        if (static_cast<int64_t>(control[raw]) <= most) {
            out[n++] = raw;
        } else if (most >= 0) {
            int32_t& margin = margins[(raw >> 4) & 0xFFu];
            margin = std::min(margin, static_cast<int32_t>(control[raw] - most));
        }
    }
    return n;
}

}  // namespace

const EveryTailKernels& every_tail_kernels(IsaTier tier) {
    static const EveryTailKernels scalar{close_tail_rows, count_tails_scalar, passing_tails_scalar};
    // An unsupported tier must stop here, since its record would run instructions the CPU lacks.
    if (!tier_supported(tier)) return scalar;
    switch (tier) {
        case IsaTier::avx512_popcount: return every_tail_kernels_avx512();
        case IsaTier::avx2:
        case IsaTier::avx512: return every_tail_kernels_avx2();
        case IsaTier::scalar: break;
    }
    return scalar;
}

const EveryTailKernels& active_every_tail_kernels() { return every_tail_kernels(best_tier()); }

EveryTailCounter::EveryTailCounter(const EveryTailKernels& kernels)
    : kernels_(kernels), row_storage_(tail_row_word(4, 0, 0, 0, 0, kMaxTailWords) + kWordsPerCacheLine, 0) {
    // The storage holds one spare cache line for this shift: an address 16 bytes past a boundary
    // skips 48 bytes, or 6 words, and an aligned one skips none. The zero fill matters too, as
    // words of an empty letter 8 are read but need not be written.
    const auto address = reinterpret_cast<uintptr_t>(row_storage_.data());
    rows_ = row_storage_.data() + (kCacheLineBytes - address % kCacheLineBytes) % kCacheLineBytes / sizeof(uint64_t);
}

void EveryTailCounter::count(const uint64_t* exact, uint32_t words, bool add, uint32_t* counts,
                             const TailPairs& pairs) {
    if (words < 1 || words > kMaxTailWords)
        throw std::invalid_argument("EveryTailCounter: " + std::to_string(words) + " words per set; 1 to " +
                                    std::to_string(kMaxTailWords) + " are supported");
    // Closed rows do not depend on letter 6, so one closure over the union of all entries serves
    // every pair. Rows outside that union may be stale, but counting skips their letters.
    uint32_t letters_7 = 0;
    for (const uint16_t l7s : pairs.letters_7) letters_7 |= l7s;
    kernels_.close_rows(exact, words, rows_, letters_7);
    kernels_.count_tails(rows_, words, add, pairs, counts);
}

}  // namespace octamotif
