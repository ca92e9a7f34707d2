// The degenerate IUPAC letters (4-bit masks of two or more nucleotides) in an order where each
// comes after its parts, for closing a lattice of letters: a degenerate letter is made from its
// lowest nucleotide and the rest of it. Internal linkage, so that kernel files built with their
// own instruction sets each keep their own copy.
#pragma once

#include <cstdint>

namespace octamotif {

namespace {

constexpr uint8_t kDegenerateLetters[11] = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15};

constexpr uint32_t lowest_nucleotide(uint32_t m) { return m & (0u - m); }

}  // namespace

}  // namespace octamotif
