// Counting every word of one head at once, for the searches that count all 15^8 words (the
// discriminative search): the head's 256 exact tail sets are closed over the IUPAC lattice of
// positions 7 and 8, and each of the 15^4 tails is counted from the sets of its nucleotides at
// positions 5 and 6, eight tails per vector and one 64-bit word of sequences at a time. The
// union over positions 5 and 6 is made while counting: written out, the closure would cost more
// in stores than the counting does. A set of any size is
// counted in blocks of at most 512 sequences, whose counts add up. The scalar kernels are the
// twins of the AVX-512 ones, used when the CPU has the lane population count, and of the AVX2
// ones, used on the other CPUs with AVX2. No threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/cpu_features.hpp"

namespace octamotif {

inline constexpr uint32_t kRawTailCount = 1u << 16;  // raw four-position tail codes, 4 bits a letter
inline constexpr uint32_t kMaxTailWords = 8;         // 64-bit words of one block's sets
inline constexpr int32_t kNoMargin =
    std::numeric_limits<int32_t>::max();  // a pair of letters 6 and 7 none of whose tails can pass

namespace {  // internal linkage: the kernel files of each instruction set keep their own copy

// Where the closed rows keep word w of the set of the head, nucleotides a and n6 at positions 5
// and 6, and raw letters l7 and l8: a row holds letter 8 of every word for letter 7, so the tails
// of one row are counted from contiguous words. Letters 5 and 6 are united while counting.
inline size_t tail_row_word(uint32_t a, uint32_t n6, uint32_t l7, uint32_t l8, uint32_t w, uint32_t words) {
    return (static_cast<size_t>((a * 4 + n6) * 16 + l7) * words + w) * 16 + l8;
}

}  // namespace

// The letters of positions 6 and 7 to count: bit l7 of entry l6.
struct TailPairs {
    uint16_t letters_7[16];
};
inline constexpr TailPairs kEveryTailPair = {{0, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE,
                                              0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE}};

// The per-tier kernels over the closed rows (laid out by tail_row_word).
struct EveryTailKernels {
    // Closes the lattice of positions 7 and 8 from the head's 256 exact tail sets of `words`
    // words (by exact tail, 2 bits per position, first highest, A 0 T 1 G 2 C 3) into `rows`, for
    // the letters 7 of `letters_7` (bit l7) at least; other rows may hold what an earlier head left.
    // Rows of an empty letter 8 are never written: they must be empty from the start. The rows
    // start on a 64-byte boundary.
    void (*close_rows)(const uint64_t* exact, uint32_t words, uint64_t* rows, uint32_t letters_7);
    // counts[raw tail] for every tail with letters 5, 6 and 7 not empty (letter 8 of any value,
    // an empty one counting 0) and letters 6 and 7 among `pairs`: the sequences of the union over
    // the nucleotides of letters 5 and 6. `add`: added to what counts holds; otherwise written.
    void (*count_tails)(const uint64_t* rows, uint32_t words, bool add, const TailPairs& pairs, uint32_t* counts);
    // The raw tails with all four letters not empty and letters 6 and 7 among `pairs`, ascending,
    // whose control count is at most most_control[positive count] (-1: none passes), into out;
    // returns how many. `most_control` has an entry for every positive count that occurs and
    // never falls as the positive count grows. For each pair, margins[(l6 << 4) | l7] gets the
    // least control - most_control[positive count] over its tails that fail with most_control
    // at least 0 (kNoMargin when none does): no failing tail of the pair can pass before its
    // control count falls by that much, since counts only fall as motifs are masked.
    uint32_t (*passing_tails)(const uint32_t* positive, const uint32_t* control, const int32_t* most_control,
                              const TailPairs& pairs, uint32_t* out, int32_t* margins);
};

const EveryTailKernels& every_tail_kernels(IsaTier tier);  // avx512 takes the AVX2 record
const EveryTailKernels& active_every_tail_kernels();
// The AVX2 record; only callable when tier_supported(IsaTier::avx2).
const EveryTailKernels& every_tail_kernels_avx2();
// The AVX-512 record; only callable when tier_supported(IsaTier::avx512_popcount).
const EveryTailKernels& every_tail_kernels_avx512();

// One block's closure of the tail lattice; each counting thread holds its own.
class EveryTailCounter {
public:
    explicit EveryTailCounter(const EveryTailKernels& kernels = active_every_tail_kernels());
    EveryTailCounter(const EveryTailCounter&) = delete;  // rows_ points into its own storage
    EveryTailCounter& operator=(const EveryTailCounter&) = delete;

    // From `exact` (256 sets of `words` words by exact tail, 2 bits per position, first highest,
    // A 0 T 1 G 2 C 3), writes (add false) or adds (add true) the counts of every tail of `pairs`
    // as EveryTailKernels::count_tails does.
    void count(const uint64_t* exact, uint32_t words, bool add, uint32_t* counts,
               const TailPairs& pairs = kEveryTailPair);

private:
    const EveryTailKernels& kernels_;
    std::vector<uint64_t> row_storage_;
    // Rows start on a cache line: the kernels' loads of a quarter or half a line then never
    // straddle two lines (an eighth of the AVX2 counting of 8-word blocks, timed alone).
    uint64_t* rows_;
};

}  // namespace octamotif
