#include "engine/tail_closure.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "engine/set_width.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kRowSets = 256;                         // sets of a row: letters of positions 7, 8
constexpr size_t kNucleotideRows = size_t{16} * kRowSets;  // sets of one nucleotide at position 5
constexpr uint8_t kDegenerate[11] = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};  // ascending: parts come first

// out = a | b over n words.
void unite(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] | b[i];
}

// The union, over the nucleotides a of letter 5, of the sets of row (a, letter 6), counted.
template <uint32_t W, bool Popcnt>
uint32_t count_union(const uint64_t* rows, uint32_t code) {
    const uint32_t l5 = (code >> 12) & 15u;
    const uint64_t* set = rows + static_cast<size_t>(code & 0xFFFu) * W;  // row (0, l6), set (l7, l8)
    uint64_t acc[W] = {};
    for (uint32_t a = 0; a < 4; ++a) {
        const uint64_t keep = 0 - static_cast<uint64_t>((l5 >> a) & 1u);
        for (uint32_t w = 0; w < W; ++w) acc[w] |= set[static_cast<size_t>(a) * kNucleotideRows * W + w] & keep;
    }
    uint32_t total = 0;
    for (uint32_t w = 0; w < W; ++w)
        total +=
            Popcnt ? static_cast<uint32_t>(__builtin_popcountll(acc[w])) : static_cast<uint32_t>(std::popcount(acc[w]));
    return total;
}

// The counts of letters 5 and 6 of `code` followed by each letter l7 of position 7 and N, from
// the sets of those tails laid out by nucleotide a of position 5, letter 6 and then letter 7.
template <uint32_t W, bool Popcnt>
void count_sevens_of(const uint64_t* sevens, uint32_t code, uint32_t* out) {
    const uint32_t l5 = (code >> 12) & 15u, l6 = (code >> 8) & 15u;
    uint64_t acc[16 * W] = {};
    for (uint32_t a = 0; a < 4; ++a) {
        if (!((l5 >> a) & 1u)) continue;
        const uint64_t* sets = sevens + static_cast<size_t>(a * 16 + l6) * 16 * W;
        for (uint32_t i = 0; i < 16 * W; ++i) acc[i] |= sets[i];
    }
    for (uint32_t l7 = 0; l7 < 16; ++l7) {
        uint32_t total = 0;
        for (uint32_t w = 0; w < W; ++w)
            total += Popcnt ? static_cast<uint32_t>(__builtin_popcountll(acc[l7 * W + w]))
                            : static_cast<uint32_t>(std::popcount(acc[l7 * W + w]));
        out[l7] = total;
    }
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_sevens_popcnt(const uint64_t* rows, uint32_t code, uint32_t* out) {
    count_sevens_of<W, true>(rows, code, out);
}

template <uint32_t W>
void count_sevens_with(const uint64_t* rows, uint32_t code, uint32_t* out) {
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    if (has_popcnt) {
        count_sevens_popcnt<W>(rows, code, out);
        return;
    }
    count_sevens_of<W, false>(rows, code, out);
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_all_popcnt(const uint64_t* rows, const uint32_t* codes, size_t n,
                                                        uint32_t* out) {
    for (size_t i = 0; i < n; ++i) out[i] = count_union<W, true>(rows, codes[i]);
}

template <uint32_t W>
void count_all(const uint64_t* rows, const uint32_t* codes, size_t n, uint32_t* out) {
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    if (has_popcnt) {
        count_all_popcnt<W>(rows, codes, n, out);
        return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = count_union<W, false>(rows, codes[i]);
}

// The closure of one head (see close()), with sets of W words: the copies of whole sets are
// unrolled rather than library calls, which cost more than a set of one to eight words.
template <uint32_t W>
void close_rows(const uint64_t* exact, uint64_t* all_rows, uint64_t* sevens) {
    const auto low_of = [](uint32_t m) { return m & (0u - m); };
    const auto copy = [](const uint64_t* from, uint64_t* to) {
        for (uint32_t w = 0; w < W; ++w) to[w] = from[w];
    };
    for (uint32_t a = 0; a < 4; ++a) {
        uint64_t* rows = all_rows + a * kNucleotideRows * W;
        // Set of letters b, c, d (4 bits each) of positions 6, 7 and 8; an empty letter stays empty.
        const auto at = [&](uint32_t b, uint32_t c, uint32_t d) {
            return rows + static_cast<size_t>((b << 8) | (c << 4) | d) * W;
        };
        for (uint32_t n6 = 0; n6 < 4; ++n6) {
            const uint32_t b = 1u << n6;
            // Position 8 for each exact letter of position 7, then position 7 over rows of 16.
            for (uint32_t n7 = 0; n7 < 4; ++n7) {
                const uint32_t c = 1u << n7;
                for (uint32_t n8 = 0; n8 < 4; ++n8)
                    copy(exact + static_cast<size_t>(a * 64 + n6 * 16 + n7 * 4 + n8) * W, at(b, c, 1u << n8));
                for (const uint32_t m : kDegenerate)
                    unite(at(b, c, m), at(b, c, low_of(m)), at(b, c, m ^ low_of(m)), W);
            }
            for (const uint32_t m : kDegenerate)
                unite(at(b, m, 0), at(b, low_of(m), 0), at(b, m ^ low_of(m), 0), 16 * W);
        }
        // Position 6 over rows of 256.
        for (const uint32_t m : kDegenerate)
            unite(at(m, 0, 0), at(low_of(m), 0, 0), at(m ^ low_of(m), 0, 0), kRowSets * W);
        // The sets with N at position 8, side by side for each letter 6.
        for (uint32_t l6 = 0; l6 < 16; ++l6)
            for (uint32_t l7 = 0; l7 < 16; ++l7)
                copy(at(l6, l7, 15), sevens + (static_cast<size_t>(a * 16 + l6) * 16 + l7) * W);
    }
}

}  // namespace

TailClosure::TailClosure(uint32_t words) : words_(words) {
    if (words < 1 || words > 8)
        throw std::invalid_argument("TailClosure: " + std::to_string(words) + " words per set; 1 to 8 are supported");
    rows_.assign(4 * kNucleotideRows * words_, 0);
    sevens_.assign(size_t{4} * 16 * 16 * words_, 0);
}

void TailClosure::close(const uint64_t* exact) {
    with_set_width(words_, [&](auto width) { close_rows<width()>(exact, rows_.data(), sevens_.data()); });
}

uint32_t TailClosure::count(uint32_t code) const {
    uint32_t out = 0;
    count_tails(&code, 1, &out);
    return out;
}

void TailClosure::count_sevens(uint32_t code, uint32_t* out) const {
    with_set_width(words_, [&](auto width) { count_sevens_with<width()>(sevens_.data(), code, out); });
}

void TailClosure::count_tails(const uint32_t* codes, size_t n, uint32_t* out) const {
    with_set_width(words_, [&](auto width) { count_all<width()>(rows_.data(), codes, n, out); });
}

}  // namespace octamotif
