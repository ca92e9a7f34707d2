// The AVX2 kernel of the window subsets' sums: the plain loops, widened by the compiler (this
// file alone is built with AVX2 flags).
#include "engine/subset_sums_by_letters.hpp"
#include "engine/window_subset_counter.hpp"

namespace octamotif {

void subset_sums_avx2(int32_t* values, uint32_t positions, uint32_t first, uint32_t last) {
    subset_sums_by_letters(values, positions, first, last);
}

}  // namespace octamotif
