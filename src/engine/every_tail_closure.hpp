// The closure of one head's tail lattice over positions 7 and 8, written once and compiled
// into each kernel tier's file (everything here has internal linkage, so each file keeps its own
// copy built with its own instruction set).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes/degenerate_letters.hpp"
#include "engine/every_tail_counts.hpp"

namespace octamotif {

namespace {

// out = x | y over n words.
inline void unite_words(uint64_t* out, const uint64_t* x, const uint64_t* y, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = x[i] | y[i];
}

// The letters of position 7 whose rows must be written so that those of `letters_7` (bit l7) can
// be: a degenerate letter is united from its lowest nucleotide and the rest of it.
inline uint32_t closed_letters_7(uint32_t letters_7) {
    uint32_t needed = letters_7;
    for (int i = 10; i >= 0; --i) {
        const uint32_t m = kDegenerateLetters[i];
        if (needed & (1u << m)) needed |= (1u << lowest_nucleotide(m)) | (1u << (m ^ lowest_nucleotide(m)));
    }
    return needed;
}

// Row r of one exact letter 7 from the sets of its four exact letters 8, word by word: every
// letter 8 of each word, the nucleotides' sets united.
inline void close_eight_scalar(uint64_t* r, const uint64_t* const* by_nucleotide, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w, r += 16) {
        for (uint32_t n8 = 0; n8 < 4; ++n8) r[1u << n8] = by_nucleotide[n8][w];
        for (const uint32_t m : kDegenerateLetters) r[m] = r[lowest_nucleotide(m)] | r[m ^ lowest_nucleotide(m)];
    }
}

// Fills the rows of `letters_7` (bit l7; laid out by tail_row_word) from `exact`: 256 sets of
// `words` words by exact tail (2 bits per position, first highest, A 0 T 1 G 2 C 3). Rows of
// other letters 7 are left as they were; `close_eight` writes the row of one exact letter 7 as
// close_eight_scalar does.
template <typename CloseEight>
inline void close_tail_rows_with(const uint64_t* exact, uint32_t words, uint64_t* rows, uint32_t letters_7,
                                 CloseEight close_eight) {
    // Rows of a letter that is empty are never written, so they stay empty across heads.
    const uint32_t needed = closed_letters_7(letters_7);
    const size_t row_words = size_t{16} * words;  // one row: letter 8 of every word
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t n6 = 0; n6 < 4; ++n6) {
            const auto row = [&](uint32_t l7) { return rows + tail_row_word(a, n6, l7, 0, 0, words); };
            // Position 8 for each exact letter of position 7, then position 7 over whole rows.
            for (uint32_t n7 = 0; n7 < 4; ++n7) {
                if (!(needed & (1u << (1u << n7)))) continue;
                const uint64_t* by_nucleotide[4];
                for (uint32_t n8 = 0; n8 < 4; ++n8)
                    by_nucleotide[n8] = exact + static_cast<size_t>(a * 64 + n6 * 16 + n7 * 4 + n8) * words;
                close_eight(row(1u << n7), by_nucleotide, words);
            }
            for (const uint32_t m : kDegenerateLetters)
                if (needed & (1u << m))
                    unite_words(row(m), row(lowest_nucleotide(m)), row(m ^ lowest_nucleotide(m)), row_words);
        }
}

inline void close_tail_rows(const uint64_t* exact, uint32_t words, uint64_t* rows, uint32_t letters_7) {
    close_tail_rows_with(exact, words, rows, letters_7, close_eight_scalar);
}

}  // namespace

}  // namespace octamotif
