/*
 * Divides the windows a set offers by the number of possible words, then searches the orders
 * downward for enough.
 */
#include "stats/background_support.hpp"

namespace octamotif {

double observations_per_word(const std::vector<int32_t>& lengths, int32_t order) {
    const int64_t word = order + 1;
    uint64_t windows = 0;
    // Lengths 10 and 3 at order 2 give 8 + 1 windows over 64 words, about 0.14.
    for (const int32_t length : lengths)
        if (length >= word) windows += static_cast<uint64_t>(length - word + 1);
    return static_cast<double>(windows) / static_cast<double>(uint64_t{1} << (2 * word));
}

int32_t highest_supported_order(const std::vector<int32_t>& lengths, int32_t max_order) {
    for (int32_t order = max_order; order >= 1; --order)
        if (observations_per_word(lengths, order) >= kMinObservationsPerWord) return order;
    return 0;
}

}  // namespace octamotif
