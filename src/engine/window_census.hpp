// Live windows of every exact 8-mer of a prepared set, and from them the windows of a head with
// each exact tail. A motif is in no more sequences than it has windows, so these sums bound every
// count of the grouping engine at a cost that does not grow with the set. Built on the calling
// thread, read-only afterwards; no threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/prepared_set.hpp"

namespace octamotif {

class WindowCensus {
public:
    explicit WindowCensus(const PreparedSet& data);

    // out[t] = live windows of `head` (a code whose last `suffix` positions are zero, the others
    // non-zero) followed by the exact tail t, for the 4^suffix tails t numbered as
    // exact_tail_index numbers them.
    void head_windows(uint32_t head, uint32_t suffix, uint32_t* out) const;

    static constexpr uint32_t kExactWords = 1u << 16;  // exact 8-mers

private:
    void add_words(uint32_t head, uint32_t position, uint32_t last, uint32_t word, uint32_t suffix,
                   uint32_t* out) const;
    std::vector<uint32_t> windows_;  // by exact 8-mer, the base-4 number of its nucleotides (first highest)
};

}  // namespace octamotif
