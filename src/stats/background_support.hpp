// How much a set supports a Markov background of a given order: the windows of order + 1
// letters per exact word of that length (4^(order + 1) of them), counted on the forward strand
// as the model learns them, and the highest order that has enough. Pure functions; no threads.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

inline constexpr double kMinObservationsPerWord = 10.0;  // fewer: the order's frequencies are mostly noise

double observations_per_word(const std::vector<int32_t>& lengths, int32_t order);
// The highest order from 1 to max_order with at least kMinObservationsPerWord observations per
// word; 0 (per-nucleotide frequencies) when no order has them.
int32_t highest_supported_order(const std::vector<int32_t>& lengths, int32_t max_order);

}  // namespace octamotif
