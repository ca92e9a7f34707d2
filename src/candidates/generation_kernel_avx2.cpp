// AVX2 twin of keep_block_scalar (see generation_kernel.hpp): the width-generic block kernel over
// eight lanes (this file alone is built with AVX2 flags).
#include "base/vector_avx2.hpp"
#include "candidates/generation_kernel.hpp"
#include "candidates/keep_block_wide.hpp"

namespace octamotif {

uint32_t keep_block_avx2(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                         uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                         uint32_t room) {
    return wide::keep_block<Avx2Vector>(rank, low_code, rc_low, count, kept_ranks, high_code, rc_high, complementary,
                                        out, room);
}

}  // namespace octamotif
