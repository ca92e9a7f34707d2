// The tail sets of one head, for counting small sets through bit sets: from the sets of the
// head's 256 exact tails (positions 5 to 8), the sets of the head followed by each nucleotide at
// position 5, any letters at 6 and 7, and each nucleotide or N at 8 (4 x 15^2 x 5 sets), built by
// closing the IUPAC lattice of positions 7 and 6 over whole contiguous rows. The set of any tail
// is then the union of at most sixteen of them, over the nucleotides of its letters 5 and 8, and
// the 15 letters of position 7 after one pair of letters 5 and 6, with N at 8, are counted
// together. Each counting thread holds a closure of its own; no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace octamotif {

class TailClosure {
public:
    // Sets of `words` 64-bit words (1 to 8).
    explicit TailClosure(uint32_t words);

    // Builds the rows from `exact`: 256 sets of words() words by exact tail (2 bits per position,
    // first highest, A 0 T 1 G 2 C 3).
    void close(const uint64_t* exact);

    uint32_t words() const { return words_; }
    // Number of sequences in the set of a raw 16-bit tail code (one letter per 4 bits, the rest
    // of `code` ignored); a tail with an empty letter counts 0.
    uint32_t count(uint32_t code) const;
    // count(codes[i]) for i < n, into out.
    void count_tails(const uint32_t* codes, size_t n, uint32_t* out) const;
    // The counts of letters 5 and 6 of `code` followed by each letter l7 (0 to 15) at position 7
    // and N at position 8, into out[l7]: 16 entries, of which the empty letter 0 counts 0.
    void count_sevens(uint32_t code, uint32_t* out) const { count_sevens_(sets_.data(), code, out); }

private:
    uint32_t words_;
    void (*count_sevens_)(const uint64_t* sets, uint32_t code, uint32_t* out);  // for this width and CPU
    std::vector<uint64_t> sets_;  // by nucleotide of position 5, letter 6, column of position 8, letter 7
};

}  // namespace octamotif
