// Dense index to code through the x4 table against eight base-15 divisions, and the
// reverse complement of window codes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "codes/conversions.hpp"

using namespace octamotif;

namespace {

uint32_t index_to_code_by_division(uint32_t index) {
    uint32_t code = 0;
    for (int k = 0; k < 8; ++k) {
        code |= (index % 15 + 1) << (4 * k);
        index /= 15;
    }
    return code;
}

std::vector<uint32_t> random_indices(size_t n) {
    std::mt19937 rng(8);
    // The upper bound of the distribution is inclusive, hence the - 1.
    std::uniform_int_distribution<uint32_t> any(0, kFullCodeCount - 1);
    std::vector<uint32_t> out(n);
    for (auto& v : out) v = any(rng);
    return out;
}

enum class Variant { kX4Table, kDivision };

template <Variant variant>
void BM_IndexToCode(benchmark::State& state) {
    const auto indices = random_indices(static_cast<size_t>(state.range(0)));
    const auto code_x4 = calc_code_x4();
    // Both conversions must agree on every index before timing starts, so a faster but wrong table
    // path cannot post a result.
    for (const uint32_t i : indices)
        if (idx_to_code_x4(i, code_x4) != index_to_code_by_division(i)) throw std::logic_error("mismatch");
    for (auto _ : state) {
        // The unsigned sum may wrap. It only keeps the conversions from being optimized away.
        uint32_t sum = 0;
        for (const uint32_t i : indices)
            sum += variant == Variant::kX4Table ? idx_to_code_x4(i, code_x4) : index_to_code_by_division(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ReverseComplement(benchmark::State& state) {
    std::vector<uint32_t> codes(static_cast<size_t>(state.range(0)));
    std::mt19937 rng(8);
    // These are raw 32-bit values, so zero nibbles occur here, unlike in codes made from an index.
    for (auto& c : codes) c = rng();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const uint32_t c : codes) sum += reverse_complement(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_IndexToCode<Variant::kX4Table>)->Arg(1 << 20);
BENCHMARK(BM_IndexToCode<Variant::kDivision>)->Arg(1 << 20);
BENCHMARK(BM_ReverseComplement)->Arg(1 << 20);
BENCHMARK(BM_IndexToCode<Variant::kX4Table>)->Name("Smoke/IndexToCode")->Arg(1024);
BENCHMARK(BM_ReverseComplement)->Name("Smoke/ReverseComplement")->Arg(1024);

BENCHMARK_MAIN();
