#include "engine/tail_closure.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace octamotif {

namespace {

constexpr uint32_t kTailCodes = 1u << 16;                                     // raw four-position codes
constexpr uint8_t kDegenerate[11] = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};  // ascending: parts come first

// out = a | b over n words.
void unite(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] | b[i];
}

template <uint32_t W>
__attribute__((target("popcnt"))) void count_sets_popcnt(const uint64_t* sets, const uint32_t* codes, size_t n,
                                                         uint32_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const uint64_t* s = sets + static_cast<size_t>(codes[i] & 0xFFFFu) * W;
        uint32_t total = 0;
        for (uint32_t w = 0; w < W; ++w) total += static_cast<uint32_t>(__builtin_popcountll(s[w]));
        out[i] = total;
    }
}

const bool kHasPopcnt = __builtin_cpu_supports("popcnt");

}  // namespace

TailClosure::TailClosure(uint32_t words) : words_(words) {
    if (words < 1 || words > 8)
        throw std::invalid_argument("TailClosure: " + std::to_string(words) + " words per set; 1 to 8 are supported");
    sets_.assign(static_cast<size_t>(kTailCodes) * words_, 0);
}

void TailClosure::close(const uint64_t* exact, const bool* needed_runs) {
    const size_t w = words_;
    uint64_t* sets = sets_.data();
    // Raw code of letters a, b, c, d (4 bits each, first highest).
    const auto at = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return sets + static_cast<size_t>((a << 12) | (b << 8) | (c << 4) | d) * w;
    };
    const auto low_of = [](uint32_t m) { return m & (0u - m); };
    // Position 8: the exact sets of every exact a, b, c, and each degenerate letter as the union
    // of its lowest nucleotide and the rest of it.
    for (uint32_t t = 0; t < 64; ++t) {
        const uint32_t a = 1u << (t >> 4), b = 1u << ((t >> 2) & 3u), c = 1u << (t & 3u);
        for (uint32_t n = 0; n < 4; ++n)
            std::copy_n(exact + static_cast<size_t>(t * 4 + n) * w, w, at(a, b, c, 1u << n));
        for (const uint32_t m : kDegenerate)
            unite(at(a, b, c, m), at(a, b, c, low_of(m)), at(a, b, c, m ^ low_of(m)), w);
    }
    // Position 7: rows of every letter of position 8, exact letters before.
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t a = 1u << (t >> 2), b = 1u << (t & 3u);
        for (const uint32_t m : kDegenerate)
            unite(at(a, b, m, 0), at(a, b, low_of(m), 0), at(a, b, m ^ low_of(m), 0), 16 * w);
    }
    // Positions 6 and 5: rows of 256 sets, one per pair of letters of positions 5 and 6, built only
    // where a needed pair depends on them (a degenerate letter on its two parts).
    bool need[16][16] = {};
    for (uint32_t l5 = 1; l5 < 16; ++l5)
        for (uint32_t l6 = 1; l6 < 16; ++l6) need[l5][l6] = !needed_runs || needed_runs[(l5 - 1) * 15 + (l6 - 1)];
    for (uint32_t i = 11; i-- > 0;) {
        const uint32_t m = kDegenerate[i];
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            if (need[m][l6]) need[low_of(m)][l6] = need[m ^ low_of(m)][l6] = true;
    }
    for (uint32_t n = 0; n < 4; ++n) {
        const uint32_t a = 1u << n;
        for (uint32_t i = 11; i-- > 0;) {
            const uint32_t m = kDegenerate[i];
            if (need[a][m]) need[a][low_of(m)] = need[a][m ^ low_of(m)] = true;
        }
        for (const uint32_t m : kDegenerate)
            if (need[a][m]) unite(at(a, m, 0, 0), at(a, low_of(m), 0, 0), at(a, m ^ low_of(m), 0, 0), 256 * w);
    }
    for (const uint32_t m : kDegenerate)
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            if (need[m][l6]) unite(at(m, l6, 0, 0), at(low_of(m), l6, 0, 0), at(m ^ low_of(m), l6, 0, 0), 256 * w);
}

void TailClosure::count_tails(const uint32_t* codes, size_t n, uint32_t* out) const {
    if (!kHasPopcnt) {
        for (size_t i = 0; i < n; ++i) out[i] = count(codes[i]);
        return;
    }
    switch (words_) {
        case 1: count_sets_popcnt<1>(sets_.data(), codes, n, out); break;
        case 2: count_sets_popcnt<2>(sets_.data(), codes, n, out); break;
        case 3: count_sets_popcnt<3>(sets_.data(), codes, n, out); break;
        case 4: count_sets_popcnt<4>(sets_.data(), codes, n, out); break;
        case 5: count_sets_popcnt<5>(sets_.data(), codes, n, out); break;
        case 6: count_sets_popcnt<6>(sets_.data(), codes, n, out); break;
        case 7: count_sets_popcnt<7>(sets_.data(), codes, n, out); break;
        default: count_sets_popcnt<8>(sets_.data(), codes, n, out); break;
    }
}

}  // namespace octamotif
