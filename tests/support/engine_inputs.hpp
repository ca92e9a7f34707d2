// Test support: inputs of the engine tests. Preparation parameters, the kernel tiers this CPU
// runs, seeded random motifs and candidate lists shaped like the engine's groups, and masking as
// the finder masks. Starts no threads.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"

namespace octamotif::test_support {

// Preparation parameters with the given lengths, strands and excluded motifs.
PrepareParams make_params(uint32_t prefix, uint32_t suffix, bool complementary, std::vector<uint32_t> excluded = {},
                          bool whole = false);

// The kernels of every tier this CPU runs.
std::vector<const ScanKernels*> available_kernels();

// A full motif: a window of the set (or a random exact word) with some positions widened.
uint32_t random_motif(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows, double widen);

// Ascending candidates with gaps: groups sharing a 5-position head (with and without their
// all-A member), degenerate and exact tails, plus scattered motifs.
std::vector<uint32_t> random_candidates(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows);

// Masks in place what the finder masks for one new motif: windows that match it get sequence id
// 0 and their sequence one live window less.
void mask_like_finder(PreparedSet& data, uint32_t motif, bool complementary);

}  // namespace octamotif::test_support
