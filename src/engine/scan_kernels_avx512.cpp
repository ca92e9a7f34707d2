// AVX-512 block-scan kernels: the width-generic kernels over sixteen lanes, and the counting
// kernels again with the lane population count of VPOPCNTDQ (this file alone is built with
// AVX-512 flags).
#include "base/vector_avx512.hpp"
#include "engine/wide_kernels.hpp"

namespace octamotif {

namespace {

// The counting kernels over Avx512PopcountVector. Each is compiled for VPOPCNTDQ as a whole:
// `flatten` inlines the generic body and, within it, the lane population count, which a body
// compiled without that target could only call.
#define LANE_POPCOUNT_KERNEL __attribute__((target("avx512vpopcntdq"), flatten))

LANE_POPCOUNT_KERNEL uint32_t lane_popcount_count_bits(const uint8_t* flags, int32_t size) {
    return wide::count_bits<Avx512PopcountVector>(flags, size);
}

LANE_POPCOUNT_KERNEL uint32_t lane_popcount_count_words(const uint64_t* bits, uint32_t words) {
    return wide::count_words<Avx512PopcountVector>(bits, words);
}

LANE_POPCOUNT_KERNEL uint32_t lane_popcount_union_count(const uint64_t* sets, uint32_t words, const uint16_t* indices,
                                                        uint32_t n) {
    return wide::union_count<Avx512PopcountVector>(sets, words, indices, n);
}

LANE_POPCOUNT_KERNEL uint32_t lane_popcount_unite_and_count(uint64_t* target, const uint64_t* sets, uint32_t words,
                                                            const uint16_t* indices, uint32_t n) {
    return wide::unite_and_count<Avx512PopcountVector>(target, sets, words, indices, n);
}

#undef LANE_POPCOUNT_KERNEL

}  // namespace

void load_avx512_kernels(ScanKernels& kernels, bool lane_popcount) {
    wide::fill_kernels<Avx512Vector>(kernels);
    if (!lane_popcount) return;
    kernels.count_bits = lane_popcount_count_bits;
    kernels.count_words = lane_popcount_count_words;
    kernels.union_count = lane_popcount_union_count;
    kernels.unite_and_count = lane_popcount_unite_and_count;
}

}  // namespace octamotif
