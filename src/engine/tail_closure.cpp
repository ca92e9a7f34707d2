#include "engine/tail_closure.hpp"

#include <bit>
#include <stdexcept>
#include <string>

#include "codes/degenerate_letters.hpp"
#include "engine/set_width.hpp"

namespace octamotif {

namespace {

// The sets of one nucleotide a at position 5 and one letter at position 6: five columns (the
// exact nucleotides of position 8, then N) of 16 sets, one per letter of position 7.
constexpr uint32_t kColumns = 5;
constexpr uint32_t kAnyColumn = 4;
constexpr size_t kBlockSets = size_t{kColumns} * 16;

// Index of the first word of set (a, l6, column, l7), in sets of W words.
template <uint32_t W>
size_t set_at(uint32_t a, uint32_t l6, uint32_t column, uint32_t l7) {
    return ((static_cast<size_t>(a * 16 + l6) * kColumns + column) * 16 + l7) * W;
}

template <uint32_t W>
void unite(uint64_t* out, const uint64_t* x, const uint64_t* y, size_t sets) {
    for (size_t i = 0; i < sets * W; ++i) out[i] = x[i] | y[i];
}

// The 15 letters of position 7 of one word, from the sets of its exact nucleotides x[n7], into
// out[l7 * W] (the empty letter is left as it is). Made in registers and stored once: read back
// from memory, the 8-byte stores of one word defeated the forwarding to the wider loads after them.
template <uint32_t W>
inline void write_letters_7(const uint64_t x[4], uint64_t* out) {
    uint64_t v[16];
    v[0] = 0;
    for (uint32_t n7 = 0; n7 < 4; ++n7) v[1u << n7] = x[n7];
    for (const uint32_t m : kDegenerateLetters) v[m] = v[lowest_nucleotide(m)] | v[m ^ lowest_nucleotide(m)];
    for (uint32_t l7 = 1; l7 < 16; ++l7) out[l7 * W] = v[l7];
}

// The closure of one head (see TailClosure::close) with sets of W words.
template <uint32_t W>
void close_sets(const uint64_t* exact, uint64_t* sets) {
    for (uint32_t a = 0; a < 4; ++a) {
        for (uint32_t n6 = 0; n6 < 4; ++n6) {
            const uint32_t b = 1u << n6;
            // Word w of each exact nucleotide of position 7, by column (each nucleotide of
            // position 8, then N), then position 7 over each column.
            for (uint32_t w = 0; w < W; ++w) {
                uint64_t by_column[kColumns][4];
                for (uint32_t n7 = 0; n7 < 4; ++n7) {
                    uint64_t any = 0;
                    for (uint32_t n8 = 0; n8 < 4; ++n8) {
                        const uint64_t set = exact[static_cast<size_t>(a * 64 + n6 * 16 + n7 * 4 + n8) * W + w];
                        by_column[n8][n7] = set;
                        any |= set;
                    }
                    by_column[kAnyColumn][n7] = any;
                }
                for (uint32_t column = 0; column < kColumns; ++column)
                    write_letters_7<W>(by_column[column], sets + set_at<W>(a, b, column, 0) + w);
            }
        }
        // Position 6 over whole blocks.
        for (const uint32_t m : kDegenerateLetters)
            unite<W>(sets + set_at<W>(a, m, 0, 0), sets + set_at<W>(a, lowest_nucleotide(m), 0, 0),
                     sets + set_at<W>(a, m ^ lowest_nucleotide(m), 0, 0), kBlockSets);
    }
}

// The counting templates below are always inlined, so that the popcnt target of the callers
// that count with it applies to their population counts: out of line they were compiled without
// it and called the compiler library's population count routine.
template <uint32_t W, bool Popcnt>
[[gnu::always_inline]] inline uint32_t size_of(const uint64_t* set) {
    uint32_t total = 0;
    for (uint32_t w = 0; w < W; ++w)
        total +=
            Popcnt ? static_cast<uint32_t>(__builtin_popcountll(set[w])) : static_cast<uint32_t>(std::popcount(set[w]));
    return total;
}

// The union, over the nucleotides of letters 5 and 8, of the sets of (a, l6, n8, l7), counted;
// N at position 8 reads its own column.
template <uint32_t W, bool Popcnt>
[[gnu::always_inline]] inline uint32_t count_union(const uint64_t* sets, uint32_t code) {
    const uint32_t l5 = (code >> 12) & 15u, l6 = (code >> 8) & 15u, l7 = (code >> 4) & 15u, l8 = code & 15u;
    uint64_t acc[W] = {};
    for (uint32_t a = 0; a < 4; ++a) {
        if (!((l5 >> a) & 1u)) continue;
        if (l8 == 15u) {
            const uint64_t* set = sets + set_at<W>(a, l6, kAnyColumn, l7);
            for (uint32_t w = 0; w < W; ++w) acc[w] |= set[w];
            continue;
        }
        for (uint32_t n8 = 0; n8 < 4; ++n8) {
            if (!((l8 >> n8) & 1u)) continue;
            const uint64_t* set = sets + set_at<W>(a, l6, n8, l7);
            for (uint32_t w = 0; w < W; ++w) acc[w] |= set[w];
        }
    }
    return size_of<W, Popcnt>(acc);
}

template <uint32_t W, bool Popcnt>
[[gnu::always_inline]] inline void count_all_with(const uint64_t* sets, const uint32_t* codes, size_t n,
                                                  uint32_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = count_union<W, Popcnt>(sets, codes[i]);
}

// The counts of letters 5 and 6 of `code` followed by each letter l7 of position 7 and N, from the
// N column, whose 16 sets are side by side.
template <uint32_t W, bool Popcnt>
[[gnu::always_inline]] inline void count_sevens_with(const uint64_t* sets, uint32_t code, uint32_t* out) {
    const uint32_t l5 = (code >> 12) & 15u, l6 = (code >> 8) & 15u;
    if (l5 == 0) {
        for (uint32_t l7 = 0; l7 < 16; ++l7) out[l7] = 0;
        return;
    }
    // Started from the column of the lowest nucleotide rather than zeroed: a zeroed array is a
    // string store, whose start-up cost was a quarter of this function's time.
    const uint32_t first = static_cast<uint32_t>(std::countr_zero(l5));
    const uint64_t* first_column = sets + set_at<W>(first, l6, kAnyColumn, 0);
    uint64_t acc[16 * W];
    for (uint32_t i = 0; i < 16 * W; ++i) acc[i] = first_column[i];
    for (uint32_t a = first + 1; a < 4; ++a) {
        if (!((l5 >> a) & 1u)) continue;
        const uint64_t* column = sets + set_at<W>(a, l6, kAnyColumn, 0);
        for (uint32_t i = 0; i < 16 * W; ++i) acc[i] |= column[i];
    }
    for (uint32_t l7 = 0; l7 < 16; ++l7) out[l7] = size_of<W, Popcnt>(acc + l7 * W);
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_all_popcnt(const uint64_t* sets, const uint32_t* codes, size_t n,
                                                        uint32_t* out) {
    count_all_with<W, true>(sets, codes, n, out);
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_sevens_popcnt(const uint64_t* sets, uint32_t code, uint32_t* out) {
    count_sevens_with<W, true>(sets, code, out);
}

template <uint32_t W>
void count_sevens_plain(const uint64_t* sets, uint32_t code, uint32_t* out) {
    count_sevens_with<W, false>(sets, code, out);
}

bool has_popcnt() {
    static const bool supported = __builtin_cpu_supports("popcnt");
    return supported;
}

}  // namespace

TailClosure::TailClosure(uint32_t words) : words_(words) {
    if (words < 1 || words > 8)
        throw std::invalid_argument("TailClosure: " + std::to_string(words) + " words per set; 1 to 8 are supported");
    sets_.assign(size_t{4} * 16 * kBlockSets * words_, 0);
    with_set_width(words_, [&](auto width) {
        count_sevens_ = has_popcnt() ? &count_sevens_popcnt<width()> : &count_sevens_plain<width()>;
    });
}

void TailClosure::close(const uint64_t* exact) {
    with_set_width(words_, [&](auto width) { close_sets<width()>(exact, sets_.data()); });
}

uint32_t TailClosure::count(uint32_t code) const {
    uint32_t out = 0;
    count_tails(&code, 1, &out);
    return out;
}

void TailClosure::count_tails(const uint32_t* codes, size_t n, uint32_t* out) const {
    with_set_width(words_, [&](auto width) {
        if (has_popcnt())
            count_all_popcnt<width()>(sets_.data(), codes, n, out);
        else
            count_all_with<width(), false>(sets_.data(), codes, n, out);
    });
}

}  // namespace octamotif
