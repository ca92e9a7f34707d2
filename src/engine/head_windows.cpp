#include "engine/head_windows.hpp"

#include <cstddef>

#include "codes/degenerate_letters.hpp"

namespace octamotif {

namespace {

// Closes one position over the 16 rows of `width` entries that follow `rows`, one per letter: row m
// (a degenerate letter) becomes the sum of the rows of its lowest nucleotide and of the rest.
void close_letter(uint32_t* rows, size_t width) {
    for (const uint32_t m : kDegenerateLetters) {
        uint32_t* to = rows + m * width;
        const uint32_t* x = rows + lowest_nucleotide(m) * width;
        const uint32_t* y = rows + (m ^ lowest_nucleotide(m)) * width;
        for (size_t i = 0; i < width; ++i) to[i] = x[i] + y[i];
    }
}

}  // namespace

HeadWindows::HeadWindows() : windows_(size_t{4} * 4096, 0) {}

void HeadWindows::close(const uint32_t* exact) {
    // The four nucleotides of position 5 side by side in each entry: position 8 over the exact
    // letters of 6 and 7, then 7 over exact 6, then 6 over all, each step reading only rows the
    // steps before it completed.
    uint32_t* t = windows_.data();
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t* row = t + ((1u << b) * 16 + (1u << c)) * 64;
            for (uint32_t d = 0; d < 4; ++d)
                for (uint32_t a = 0; a < 4; ++a) row[(1u << d) * 4 + a] = exact[a * 64 + b * 16 + c * 4 + d];
            close_letter(row, 4);
        }
    for (uint32_t b = 0; b < 4; ++b) close_letter(t + (1u << b) * 1024, 64);
    close_letter(t, 1024);
}

}  // namespace octamotif
