// AVX2 block-scan kernels: the width-generic kernels over eight lanes (this file alone is built
// with AVX2 flags).
#include "base/vector_avx2.hpp"
#include "engine/wide_kernels.hpp"

namespace octamotif {

void load_avx2_kernels(ScanKernels& kernels) { wide::fill_kernels<Avx2Vector>(kernels); }

}  // namespace octamotif
