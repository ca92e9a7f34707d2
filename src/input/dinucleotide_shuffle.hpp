// Shuffled copies of sequences that keep the counts of every k-let (k = 1 to 3; 2: dinucleotides)
// of each sequence exactly: a random Eulerian walk through the (k-1)-mer graph of the sequence
// (Altschul & Erickson 1985; Kandel et al. 1996, as in uShuffle). A seeded generator of our own
// and our own mapping of its numbers make the result the same on every machine and library.
// Letters other than upper-case A, C, G, T (soft-masked lower case, N) stay where they are; the
// runs between them are shuffled one by one. Starts no threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/fasta_reader.hpp"

namespace octamotif {

inline constexpr int32_t kMaxShuffleOrder = 3;

// splitmix64: a 64-bit state advanced by a constant and mixed; below(n) maps its numbers to
// 0 .. n-1 without bias by rejecting the few that would favour low values.
class ShuffleRandom {
public:
    explicit ShuffleRandom(uint64_t seed) : state_(seed) {}
    uint64_t next();
    uint64_t below(uint64_t n);

private:
    uint64_t state_;
};

// One shuffle of `text` keeping its k-let counts (order k from 1 to kMaxShuffleOrder).
std::string shuffle_keeping_klets(const std::string& text, int32_t order, ShuffleRandom& random);

// `copies` shuffled copies of every record, copy by copy, named "<name>_shuffled<c>" (c from 1),
// all drawn from one generator seeded with `seed`.
std::vector<FastaRecord> shuffled_control(const std::vector<FastaRecord>& records, int32_t order, int32_t copies,
                                          uint64_t seed);

// The records as FASTA text, 60 letters a line.
std::string fasta_text(const std::vector<FastaRecord>& records);

}  // namespace octamotif
