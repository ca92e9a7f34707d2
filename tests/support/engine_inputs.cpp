#include "support/engine_inputs.hpp"

#include <set>

#include "base/cpu_features.hpp"
#include "codes/conversions.hpp"
#include "engine/window_codes.hpp"
#include "support/codes.hpp"

namespace octamotif::test_support {

PrepareParams make_params(uint32_t prefix, uint32_t suffix, bool complementary, std::vector<uint32_t> excluded,
                          bool whole) {
    PrepareParams params;
    params.prefix_length = prefix;
    params.suffix_length = suffix;
    params.complementary = complementary;
    params.excluded_motifs = std::move(excluded);
    params.whole_sequences = whole;
    return params;
}

std::vector<const ScanKernels*> available_kernels() {
    std::vector<const ScanKernels*> kernels;
    for (IsaTier tier : kAllTiers)
        if (tier_supported(tier)) kernels.push_back(&kernels_for_tier(tier));
    return kernels;
}

// A full motif: a window of the set (or a random exact word) with some positions widened.
uint32_t random_motif(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows, double widen) {
    uint32_t base = 0;
    std::vector<uint32_t> pool;
    for (const auto& seq : windows) pool.insert(pool.end(), seq.begin(), seq.end());
    if (!pool.empty() && rng() % 4 != 0)
        base = pool[rng() % pool.size()];
    else
        for (int k = 0; k < 8; ++k) base = (base << 4) | (1u << (rng() % 4));
    if (rng() % 3 == 0) base = reverse_complement(base);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < 8; ++k)
        if (u(rng) < widen) base |= (rng() % 16) << (4 * k);
    return base;
}

// Ascending candidates with gaps: groups sharing a 5-position head (with and without their
// all-A member), degenerate and exact tails, plus scattered motifs.
std::vector<uint32_t> random_candidates(std::mt19937& rng, const std::vector<std::vector<uint32_t>>& windows) {
    std::set<uint32_t> unique;
    for (int g = 0; g < 12; ++g) {
        const uint32_t head = random_motif(rng, windows, 0.3) & 0xFFFFF000u;
        if (rng() % 2) unique.insert(head | 0x111u);  // the all-A member
        for (int t = 0; t < 12; ++t) {
            uint32_t tail = 0;
            for (int k = 0; k < 3; ++k) tail = (tail << 4) | (rng() % 3 == 0 ? 1 + rng() % 15 : 1u << (rng() % 4));
            unique.insert(head | tail);
        }
        unique.insert(head | 0xFFFu);
        for (int v = 0; v < 3; ++v) {  // heads that differ only in their last position
            const uint32_t sibling = (head & 0xFFFF0000u) | ((1 + rng() % 15) << 12);
            if (rng() % 2) unique.insert(sibling | 0x111u);
            for (int t = 0; t < 4; ++t)
                unique.insert(sibling | (1 + rng() % 15) << 8 | (1 + rng() % 15) << 4 | (1u << (rng() % 4)));
        }
    }
    // a head that contains the previous group's head (AAAAW.. after AAAAA..)
    unique.insert(code("AAAAAAAA"));
    unique.insert(code("AAAAACGT"));
    unique.insert(code("AAAAWAAA"));
    unique.insert(code("AAAAWCNT"));
    for (int i = 0; i < 60; ++i) unique.insert(random_motif(rng, windows, i % 2 ? 0.25 : 0.0));
    return {unique.begin(), unique.end()};
}

// Masks in place what the finder masks for one new motif: windows that match it get sequence id
// 0 and their sequence one live window less.
void mask_like_finder(PreparedSet& data, uint32_t motif, bool complementary) {
    for (size_t i = 0; i < data.codes.size(); ++i)
        if (window_matches_motif(data.codes[i], motif, complementary)) {
            if (data.sequence_ids[i] != 0) --data.window_counts[data.sequence_ids[i] - 1];
            data.sequence_ids[i] = 0;
        }
}

}  // namespace octamotif::test_support
