// Candidate generation over all 15^8 codes for the typical run (800 random sequences of 200 nt,
// both strands, per-nucleotide background, max random presence 0.3), the neutral model and a
// Markov level 4 model; Markov level 4 construction; the block kernel alone.
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidates/generation.hpp"
#include "candidates/generation_kernel.hpp"
#include "codes/conversions.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"

using namespace octamotif;

namespace {

std::vector<std::string> typical_sequences() {
    std::mt19937 rng(2026);
    std::vector<std::string> seqs(800, std::string(200, 'A'));
    for (auto& s : seqs)
        for (auto& c : s) c = "ACGT"[rng() % 4];
    return seqs;
}

// The sequences are made on the first call and then shared, so the models differ only in their
// background and not in their input.
const std::vector<std::string>& sequences() {
    static const std::vector<std::string> seqs = typical_sequences();
    return seqs;
}

// The caller builds the model first, so only generation is timed. The rate counts every one of the
// 15^8 codes considered, whereas the kept counter is the size of the list from the last iteration.
void run_generation(benchmark::State& state, const StatModel& model) {
    std::vector<uint32_t> candidates;
    for (auto _ : state) {
        generate_candidates(0.3, model, true, candidates);
        benchmark::DoNotOptimize(candidates.data());
    }
    state.counters["kept"] = static_cast<double>(candidates.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFullCodeCount);
}

void BM_GenerateTypical(benchmark::State& state) {
    const NucleotideModel model(sequences(), true, true, 0);
    run_generation(state, model);
}
// Five repetitions of one iteration each give a mean and a spread for a run too long to iterate
// many times. The model is built anew in each repetition, before its timing.
BENCHMARK(BM_GenerateTypical)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_GenerateNeutral(benchmark::State& state) {
    const NucleotideModel model(sequences(), true, true, 0, Background::neutral);
    run_generation(state, model);
}
BENCHMARK(BM_GenerateNeutral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_GenerateMarkov4(benchmark::State& state) {
    const MarkovStatModel model(sequences(), true, 4, true, 0);
    run_generation(state, model);
}
BENCHMARK(BM_GenerateMarkov4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_MarkovLevel4Construction(benchmark::State& state) {
    for (auto _ : state) {
        const MarkovStatModel model(sequences(), true, 4, true, 0);
        // Reading one probability from the finished model uses the result, so the construction
        // cannot be dropped as dead code.
        benchmark::DoNotOptimize(model.motif_probability_x4(0x12481248u));
    }
}
BENCHMARK(BM_MarkovLevel4Construction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// One block kernel over a realistic set of blocks of the typical model, one tier per argument
// (scalar, AVX2, AVX-512).
void BM_KeepBlock(benchmark::State& state) {
    const IsaTier tier = kAllTiers[state.range(0)];
    if (!tier_supported(tier)) {
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
    const KeepBlockKernel kernel = keep_block_kernel_for(tier);
    const auto low_code = calc_code_x4();
    std::vector<uint32_t> rc_low(kX4CodeCount), rank(kX4CodeCount);
    std::mt19937 rng(5);
    for (uint32_t j = 0; j < kX4CodeCount; ++j) {
        // The half code sits in the low 16 bits. Reversing the order of the positions moves it to
        // the high half, and the shift brings it back down to 16 bits.
        rc_low[j] = reverse_complement(low_code[j]) >> 16;
        rank[j] = static_cast<uint32_t>(rng() % kX4CodeCount);
    }
    std::vector<uint32_t> out(kX4CodeCount);
    // The ranks are drawn uniformly below kX4CodeCount, so about one in six lies under kept. With
    // 15^4 = 50625 half codes, kept is 8437.
    const uint32_t h = 1234, kept = kX4CodeCount / 6;
    // With a null output and zero capacity the call serves only for its returned count, which the
    // chosen kernel must match before it is timed.
    const uint32_t expected = keep_block_scalar(rank.data(), low_code.data(), rc_low.data(), kX4CodeCount, kept,
                                                low_code[h], rc_low[h], true, nullptr, 0);
    if (kernel(rank.data(), low_code.data(), rc_low.data(), kX4CodeCount, kept, low_code[h], rc_low[h], true, nullptr,
               0) != expected)
        throw std::logic_error("kernel disagrees with the scalar twin");
    for (auto _ : state) {
        // The output has room for kX4CodeCount codes, the most one block can give, so the timed
        // call also stores what it keeps.
        benchmark::DoNotOptimize(kernel(rank.data(), low_code.data(), rc_low.data(), kX4CodeCount, kept, low_code[h],
                                        rc_low[h], true, out.data(), kX4CodeCount));
        // Makes the compiler treat the contents of out as observed, so the stores are not removed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kX4CodeCount);
    state.SetLabel(tier_name(tier));
}
BENCHMARK(BM_KeepBlock)->DenseRange(0, 2)->ArgName("tier");

void BM_Smoke_GenerateBlocks(benchmark::State& state) {
    static const NucleotideModel model({"ACGTACGTACGTACGT"}, true, true, 0, Background::neutral);
    std::vector<uint32_t> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations reuse the storage of the first and the
        // output does not grow from pass to pass.
        out.clear();
        generate_blocks(model, true, 1e-3, 100, 102, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Smoke_GenerateBlocks);

}  // namespace

BENCHMARK_MAIN();
