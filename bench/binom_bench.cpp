// binom_by_code over a realistic mix: codes of the typical candidate list (800 random sequences of
// 200 nt, both strands, L = 386) with counts drawn from their binomial and kept above the random
// weight, as the score filter sees them; the fast walk against the walk over every i.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidates/generation.hpp"
#include "stats/nucleotide_model.hpp"

using namespace octamotif;

namespace {

struct Scored {
    uint32_t code;
    uint32_t count;
};

const NucleotideModel& typical_model() {
    static const NucleotideModel model = [] {
        std::mt19937 rng(2026);
        std::vector<std::string> seqs(800, std::string(200, 'A'));
        for (auto& s : seqs)
            for (auto& c : s) c = "ACGT"[rng() % 4];
        return NucleotideModel(seqs, true, true, 0);
    }();
    return model;
}

std::vector<Scored> realistic_mix(const StatModel& model, size_t size) {
    std::mt19937 rng(17);
    const double p_limit = probability_limit(0.3, model.get_avg_windows_per_sequence());
    const uint32_t n = static_cast<uint32_t>(model.sequence_count());
    std::vector<Scored> mix;
    while (mix.size() < size) {
        uint32_t code = 0;
        for (int p = 0; p < 8; ++p) code = (code << 4) | (1 + rng() % 15);
        if (model.motif_probability_x4(code) > p_limit) continue;  // not a candidate
        const double weight = model.get_random_weight(code);
        std::binomial_distribution<uint32_t> count(n, weight / n);
        const uint32_t k = count(rng);
        if (static_cast<int32_t>(weight) >= static_cast<int32_t>(k)) continue;  // the score filter skips it
        mix.push_back(Scored{code, static_cast<uint32_t>(k)});
    }
    return mix;
}

template <bool Fast>
void BM_BinomByHash(benchmark::State& state) {
    const StatModel& model = typical_model();
    const std::vector<Scored> mix = realistic_mix(model, static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < std::min<size_t>(mix.size(), 2000); ++i)
        if (model.binom_by_code(mix[i].code, mix[i].count, 0) !=
            model.binom_by_code_plain(mix[i].code, mix[i].count, 0))
            throw std::logic_error("fast binomial tail differs from the plain walk");
    double sum = 0;
    for (auto _ : state) {
        for (const auto& s : mix)
            sum += Fast ? model.binom_by_code(s.code, s.count, 0) : model.binom_by_code_plain(s.code, s.count, 0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mix.size()));
    state.counters["ns_per_score"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(mix.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_BinomByHash, true)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BinomByHash, false)->Arg(100000)->Unit(benchmark::kMillisecond);

// The score filter over the same mix with the typical minimum score of 100: most candidates are
// settled by the ceiling of their score (the largest tail term) without summing the tail.
void BM_ScoreFilter(benchmark::State& state) {
    const StatModel& model = typical_model();
    const std::vector<Scored> mix = realistic_mix(model, static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> codes;
    std::vector<uint32_t> counts;
    for (const auto& s : mix) {
        codes.push_back(s.code);
        counts.push_back(s.count);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint32_t> kept = codes;
        std::vector<uint32_t> kept_counts = counts;
        state.ResumeTiming();
        filter_by_score(100.0, 0.0, model, kept, kept_counts);
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mix.size()));
}
BENCHMARK(BM_ScoreFilter)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Smoke_BinomByHash(benchmark::State& state) {
    const auto lb = calc_log10_binomial(100);
    double sum = 0;
    for (auto _ : state) {
        for (uint32_t k = 1; k <= 20; ++k) sum += binom_tail_score(1.52587890625e-05, 93, lb, k, 0, 0);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Smoke_BinomByHash);

}  // namespace

BENCHMARK_MAIN();
