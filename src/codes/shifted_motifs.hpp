// The shifted-motif test: whether a found motif is an earlier one moved by one position.
#pragma once

#include <cstdint>
#include <span>

namespace octamotif {

// True when motif is a one-position shift (N filling the freed end) of a motif found before it
// in found (the walk stops at motif's own entry), or with both strands of its reverse complement.
bool is_shifted_found_motif(uint32_t motif, std::span<const uint32_t> found, bool complementary);

}  // namespace octamotif
