// keep_block_scalar (generation_kernel.hpp) written once over a vector traits type V (see
// base/vector_avx2.hpp, base/vector_avx512.hpp). Included only by the generation kernel files
// built with wider instruction sets, each instantiating it with its own traits (internal linkage,
// so no copy built for one instruction set can stand in for another). No threads.
#pragma once

#include <cstdint>

namespace octamotif::wide {

// The low halves j < n (n <= V::kLanes) of the block at low_code: kept codes go to out + kept
// (within room); returns the new kept count.
template <class V>
inline uint32_t keep_lanes(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t n,
                           typename V::Vec kept_ranks, typename V::Vec high_code, typename V::Vec rc_high,
                           typename V::Vec high, bool complementary, uint32_t* out, uint32_t room, uint32_t kept) {
    const bool full = n >= V::kLanes;
    const uint32_t within = full ? V::kAllLanes : (1u << n) - 1;
    const typename V::Vec r = full ? V::load(rank) : V::load_lanes(rank, n);
    uint32_t keep = V::below(r, kept_ranks, within);
    if (!keep) return kept;
    const typename V::Vec low = full ? V::load(low_code) : V::load_lanes(low_code, n);
    if (complementary) {
        const typename V::Vec rc = full ? V::load(rc_low) : V::load_lanes(rc_low, n);
        const uint32_t less = V::below(high_code, rc, keep);
        const uint32_t equal = V::equal(high_code, rc, keep);
        keep = less | V::at_most(low, rc_high, equal);
    }
    const auto take = static_cast<uint32_t>(__builtin_popcount(keep));
    if (out) {
        const typename V::Vec packed = V::compress(V::bit_or(high, low), keep);
        if (kept + V::kLanes <= room) {
            V::store(out + kept, packed);
        } else {
            const uint32_t left = room > kept ? room - kept : 0;
            V::store_lanes(out + kept, packed, take < left ? take : left);
        }
    }
    return kept + take;
}

template <class V>
uint32_t keep_block(const uint32_t* rank, const uint32_t* low_code, const uint32_t* rc_low, uint32_t count,
                    uint32_t kept_ranks, uint32_t high_code, uint32_t rc_high, bool complementary, uint32_t* out,
                    uint32_t room) {
    const typename V::Vec v_kept = V::splat(kept_ranks), v_high_code = V::splat(high_code);
    const typename V::Vec v_rc_high = V::splat(rc_high), v_high = V::splat(high_code << 16);
    uint32_t kept = 0, j = 0;
    for (; j + V::kLanes <= count; j += V::kLanes)
        kept = keep_lanes<V>(rank + j, low_code + j, rc_low + j, V::kLanes, v_kept, v_high_code, v_rc_high, v_high,
                             complementary, out, room, kept);
    if (j < count)
        kept = keep_lanes<V>(rank + j, low_code + j, rc_low + j, count - j, v_kept, v_high_code, v_rc_high, v_high,
                             complementary, out, room, kept);
    return kept;
}

}  // namespace octamotif::wide
