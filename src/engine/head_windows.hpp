// The live windows of one head (positions 1 to 4) followed by every tail (positions 5 to 8, any
// IUPAC letters), for pruning the candidates of large sets before they are counted: a motif is
// in no more sequences than it has live windows. Built from the windows of the head's 256 exact
// tails by closing the IUPAC lattice of positions 8, 7 and 6 over contiguous rows, the four
// nucleotides of position 5 side by side; a tail's windows are the sum over the nucleotides of
// its letter 5.
// Each thread holds a table of its own; no threads.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

class HeadWindows {
public:
    HeadWindows();

    // Builds the table from `exact`: the windows of the 256 exact tails (2 bits per position,
    // first highest, nucleotide n being bit n of a letter), as WindowCensus::head_windows gives
    // them for a suffix of 4.
    void close(const uint32_t* exact);

    // The windows of the head followed by the raw 16-bit tail `code` (one letter per 4 bits, first
    // highest, the rest of `code` ignored); a tail with an empty letter has none.
    uint64_t windows(uint32_t code) const {
        const uint32_t l5 = (code >> 12) & 0xFu;
        const uint32_t* by_nucleotide = windows_.data() + (code & 0xFFFu) * 4;
        uint64_t total = 0;
        for (uint32_t a = 0; a < 4; ++a) total += (l5 >> a) & 1u ? by_nucleotide[a] : 0;
        return total;
    }

private:
    // By the raw 12-bit code of positions 6 to 8, then the nucleotide at position 5.
    std::vector<uint32_t> windows_;
};

}  // namespace octamotif
