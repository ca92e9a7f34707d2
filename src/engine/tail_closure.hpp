// Every tail set of one head at once, for counting small sets through bit sets: from the sets of
// the head's 256 exact tails (positions 5 to 8), the sets of all 15^4 tails, closing the IUPAC
// lattice one position at a time, the last position first, so that each union runs over whole
// contiguous rows. Each counting thread holds a closure of its own; no threads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace octamotif {

class TailClosure {
public:
    // Sets of `words` 64-bit words (1 to 8).
    explicit TailClosure(uint32_t words);

    // Builds the tail sets from `exact`: 256 sets of words() words by exact tail (2 bits per
    // position, first highest, A 0 T 1 G 2 C 3). With needed_runs, only the tails whose letters
    // of positions 5 and 6 (l5, l6) have needed_runs[(l5 - 1) * 15 + (l6 - 1)] set are sure to be
    // built (the others may hold sets of an earlier head); null: all of them.
    void close(const uint64_t* exact, const bool* needed_runs = nullptr);

    uint32_t words() const { return words_; }
    // The set of a raw 16-bit tail code (one letter per 4 bits); a tail with an empty letter has
    // the empty set.
    const uint64_t* set(uint32_t tail) const { return sets_.data() + static_cast<size_t>(tail & 0xFFFFu) * words_; }
    // Number of sequences in the set of a tail.
    uint32_t count(uint32_t tail) const {
        const uint64_t* s = set(tail);
        uint32_t total = 0;
        for (uint32_t w = 0; w < words_; ++w) total += static_cast<uint32_t>(std::popcount(s[w]));
        return total;
    }
    // count(codes[i] & 0xFFFF) for i < n, into out.
    void count_tails(const uint32_t* codes, size_t n, uint32_t* out) const;

private:
    uint32_t words_;
    std::vector<uint64_t> sets_;  // 65,536 sets by raw tail code; those with an empty letter stay empty
};

}  // namespace octamotif
