// Counting-engine benchmarks: preparation of a seeded synthetic set and full counting runs over
// the typical candidate list (neutral model, canonical codes with probability <= p_limit).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/run_parallel.hpp"
#include "codes/conversions.hpp"
#include "engine/counting_runs.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/prepared_set.hpp"
#include "engine/scan_kernels.hpp"
#include "input/fasta_reader.hpp"

using namespace octamotif;

namespace {

// Equal arguments give the same letters in every call, so benchmarks that pass the same size and
// seed work on the same set. The remainder by 4 is unbiased because 4 divides the generator's 2^32
// range.
SequenceSet synthetic_set(int count, int length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> texts(static_cast<size_t>(count), std::string(static_cast<size_t>(length), 'A'));
    for (auto& text : texts)
        for (char& c : text) c = "ACGT"[rng() % 4];
    return parse_sequences(texts);
}

PrepareParams params_for(uint32_t prefix, uint32_t suffix) {
    PrepareParams params;
    params.prefix_length = prefix;
    params.suffix_length = suffix;
    params.complementary = true;
    return params;
}

// Canonical full codes whose neutral probability (product of |mask|/4) is at most p_limit, the
// per-window limit of a 70% random presence over 386 windows; ascending.
std::vector<uint32_t> generate_typical_list() {
    // This is 1 - 0.7^(1/386), about 0.000924. Six single letters and two full masks give 4^-6 =
    // 0.000244 and pass, while five single letters and three full masks give 4^-5 = 0.000977 and
    // are dropped.
    const double p_limit = 1.0 - std::exp(std::log(0.7) / 386.0);
    const auto x4 = calc_code_x4();
    // The probability of a full code is the product of those of its two halves, so one table of
    // half-code values replaces eight popcounts per code in the double loop below.
    std::vector<double> prob(kX4CodeCount);
    for (uint32_t i = 0; i < kX4CodeCount; ++i) {
        double p = 1.0;
        for (int k = 0; k < 4; ++k) p *= __builtin_popcount((x4[i] >> (4 * k)) & 15u) / 4.0;
        prob[i] = p;
    }
    const uint32_t workers = worker_count();
    // Each worker appends only to its own part, so no lock is needed. Joining the parts by worker
    // number, not by time of finishing, makes the order independent of thread timing.
    std::vector<std::vector<uint32_t>> parts(workers);
    run_parallel(workers, [&](uint32_t w) {
        const Claim c = even_chunk(kX4CodeCount, workers, w);
        for (uint32_t hi = c.begin; hi < c.end; ++hi)
            for (uint32_t lo = 0; lo < kX4CodeCount; ++lo) {
                if (prob[hi] * prob[lo] > p_limit) continue;
                const uint32_t code = (x4[hi] << 16) | x4[lo];
                // Keeps one code of each pair of reverse complements, the smaller one. A code
                // equal to its own reverse complement passes the <= and is kept once.
                if (code <= reverse_complement(code)) parts[w].push_back(code);
            }
    });
    std::vector<uint32_t> list;
    for (auto& part : parts) list.insert(list.end(), part.begin(), part.end());
    return list;
}

// Builds the list once per process and keeps it in a file between processes. The file is a bare
// array of uint32_t in the machine's byte order, with its length taken from the file size. It is
// used as found, so a change to generate_typical_list takes effect only after the file is deleted.
const std::vector<uint32_t>& typical_list() {
    static const std::vector<uint32_t> list = [] {
        const std::string cache = "/tmp/octamotif_engine_bench_typical.u32";
        std::vector<uint32_t> loaded;
        if (std::ifstream in{cache, std::ios::binary}) {
            in.seekg(0, std::ios::end);
            loaded.resize(static_cast<size_t>(in.tellg()) / 4);
            in.seekg(0);
            in.read(reinterpret_cast<char*>(loaded.data()), static_cast<std::streamsize>(loaded.size() * 4));
            // Reached with a good stream only if the whole read succeeded. Otherwise control falls
            // through, and the list is generated and written again.
            if (in) return loaded;
        }
        loaded = generate_typical_list();
        std::ofstream out(cache, std::ios::binary);
        out.write(reinterpret_cast<const char*>(loaded.data()), static_cast<std::streamsize>(loaded.size() * 4));
        return loaded;
    }();
    return list;
}

void BM_Prepare(benchmark::State& state) {
    const auto prefix = static_cast<uint32_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const auto set = synthetic_set(count, 200, 12345);
    for (auto _ : state) {
        // A new PreparedSet in each iteration makes every pass start from empty storage, so its
        // allocations are part of the measured time.
        PreparedSet data;
        prepare_set(params_for(prefix, 3), set, data);
        benchmark::DoNotOptimize(data.codes.data());
    }
    state.SetLabel("prefix " + std::to_string(prefix) + ", " + std::to_string(count) + " x 200, both strands");
}
// Arguments are prefix length and sequence count; the larger set goes with the longer prefix. Wall
// time is used because the main thread's CPU time would miss work done on other threads.
BENCHMARK(BM_Prepare)->Args({5, 800})->Args({6, 5000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Every entry of the bounds table expanded once (what a fully stored table would hold): the
// ranges of all 16^p patterns, for the typical set.
void BM_ExpandAllPatterns(benchmark::State& state) {
    const auto prefix = static_cast<uint32_t>(state.range(0));
    const auto set = synthetic_set(800, 200, 12345);
    PreparedSet data;
    prepare_set(params_for(prefix, 3), set, data);
    // One scratch buffer, sized by the table itself, serves every pattern, so the loop measures
    // expansion without an allocation per pattern.
    std::vector<RangeBounds> scratch(data.bounds_by_mask.scratch_size());
    uint64_t total = 0;
    for (auto _ : state) {
        // Reset in each pass, so that after the loop total holds the ranges of a single pass. The
        // item count multiplies it by the iterations, and the label shows it as it is.
        total = 0;
        for (uint64_t pattern = 0; pattern < data.bounds_by_mask.pattern_count(); ++pattern)
            total += data.bounds_by_mask.ranges(static_cast<uint32_t>(pattern), scratch.data()).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total));
    state.SetLabel(std::to_string(total) + " ranges in " + std::to_string(data.bounds_by_mask.pattern_count()) +
                   " entries");
}
BENCHMARK(BM_ExpandAllPatterns)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullCountTypical(benchmark::State& state) {
    const auto prefix = static_cast<uint32_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const auto set = synthetic_set(count, 200, 12345);
    // Fetched before the loop, so generating the list or reading it from the cache stays out of
    // the timing.
    const auto& candidates = typical_list();
    PreparedSet data;
    prepare_set(params_for(prefix, 3), set, data);
    std::vector<uint32_t> counts;
    for (auto _ : state) {
        // Zeroing the counts is inside the timed loop and gives each run the same starting state.
        counts.assign(candidates.size(), 0);
        count_all(counts, candidates, data);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
    state.SetLabel(std::to_string(candidates.size()) + " candidates, prefix " + std::to_string(prefix) + ", " +
                   std::to_string(count) + " x 200, kernel " + active_kernel_name());
}
BENCHMARK(BM_FullCountTypical)->Args({5, 800})->Args({6, 5000})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The incremental run after one more found motif: mask the main data for it, prepare the split
// data (prefix 5) and recount the candidates that occur there.
void BM_SplitCountTypical(benchmark::State& state) {
    const auto set = synthetic_set(800, 200, 12345);
    const auto& candidates = typical_list();
    PreparedSet data;
    prepare_set(params_for(5, 3), set, data);
    std::vector<uint32_t> counts(candidates.size(), 0);
    // The full counts must be taken before the main data is masked below: they are the starting
    // point that recount_affected then updates.
    count_all(counts, candidates, data);
    const std::vector<uint32_t> found = {string_to_code("RCGWNNCG")};
    mask_motif_windows(data, found[0], true);
    size_t recounted = 0;
    for (auto _ : state) {
        auto params = params_for(5, 3);
        // The split set must be given the same motif that was masked in the main data, as the
        // recount works from both.
        params.excluded_motifs = found;
        PreparedSet split;
        prepare_split_set(params, set, split);
        // Counts carry over from one iteration to the next without a reset. The registration's
        // Iterations(1) ensures that the timed pass starts from the full counts.
        recount_affected(counts, candidates, data, split);
        recounted = split.codes.size() - 7;
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
    state.SetLabel(std::to_string(recounted) + " split windows");
}
BENCHMARK(BM_SplitCountTypical)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A slice of the typical list, for quick comparisons while tuning.
void BM_FullCountSlice(benchmark::State& state) {
    const auto prefix = static_cast<uint32_t>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const auto set = synthetic_set(count, 200, 12345);
    const auto& all = typical_list();
    // The slice starts a third of the way in and takes 20,000,000 consecutive codes, so the list
    // must hold at least 30,000,000. Taking neighbours, not a sample, preserves runs of codes with
    // the same leading masks.
    const size_t first = all.size() / 3;
    const std::vector<uint32_t> candidates(all.begin() + static_cast<std::ptrdiff_t>(first),
                                           all.begin() + static_cast<std::ptrdiff_t>(first + 20000000));
    PreparedSet data;
    prepare_set(params_for(prefix, 3), set, data);
    std::vector<uint32_t> counts;
    for (auto _ : state) {
        counts.assign(candidates.size(), 0);
        count_all(counts, candidates, data);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
}
BENCHMARK(BM_FullCountSlice)
    ->Args({5, 800})
    ->Args({6, 5000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One engine on one thread over a slice of the typical list with each kernel set (scalar, AVX2,
// AVX-512), counts checked against the scalar kernels once before timing.
void BM_EngineKernels(benchmark::State& state) {
    const IsaTier tier = kAllTiers[state.range(0)];
    if (!tier_supported(tier)) {
        // SkipWithError does not leave the function. The return is what keeps the check further
        // down from executing instructions this CPU lacks.
        state.SkipWithError("kernel not supported by this CPU");
        return;
    }
    const ScanKernels* chosen = &kernels_for_tier(tier);
    const int count = static_cast<int>(state.range(1));
    // Gives the same pairs as the other benchmarks: prefix 5 for 800 sequences and 6 for 5000.
    const uint32_t prefix = count >= 1000 ? 6 : 5;
    const auto set = synthetic_set(count, 200, 12345);
    const auto& all = typical_list();
    // Two million consecutive codes from the middle of the list, which must therefore hold at
    // least four million.
    const std::vector<uint32_t> candidates(all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2),
                                           all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2 + 2000000));
    PreparedSet data;
    prepare_set(params_for(prefix, 3), set, data);
    // Hides the library's count_all inside this function. It drives one GroupedCounter directly on
    // the calling thread, and builds the engine in each call, so construction is part of the
    // measured time.
    auto count_all = [&](const ScanKernels& k) {
        GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, prefix, 3, k);
        std::vector<uint32_t> counts(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i) {
            // Tells the engine whether the next candidate has the same bits under head_mask, that
            // is, whether the current group goes on. The last candidate has no successor and
            // always closes its group. This needs candidates with equal heads to be adjacent.
            const bool continues =
                i + 1 < candidates.size() && ((candidates[i] ^ candidates[i + 1]) & engine.head_mask) == 0;
            counts[i] = static_cast<uint32_t>(engine.count_motif(candidates[i], continues));
        }
        return counts;
    };
    // After this error the range-for below runs no iterations, so no time is reported for a kernel
    // whose counts differ.
    if (count_all(*chosen) != count_all(scalar_kernels())) state.SkipWithError("counts differ from scalar kernels");
    for (auto _ : state) benchmark::DoNotOptimize(count_all(*chosen).data());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
    state.SetLabel(std::string(chosen->name) + ", " + std::to_string(count) + " x 200, prefix " +
                   std::to_string(prefix));
}
BENCHMARK(BM_EngineKernels)
    ->ArgsProduct({{0, 1, 2, 3}, {800, 5000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void BM_Smoke(benchmark::State& state) {
    const auto set = synthetic_set(20, 60, 7);
    std::vector<uint32_t> candidates;
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        uint32_t m = 0;
        // Two times out of three the mask is a single bit (1, 2, 4 or 8), otherwise any of 1..15.
        // This favours specific motifs and never yields a zero nibble.
        for (int k = 0; k < 8; ++k) m = (m << 4) | (rng() % 3 ? 1u << (rng() % 4) : 1 + rng() % 15);
        candidates.push_back(m);
    }
    // Sorting brings codes with equal leading masks together, as in the typical list. Duplicates
    // and codes that are not canonical may remain.
    std::sort(candidates.begin(), candidates.end());
    for (auto _ : state) {
        PreparedSet data;
        prepare_set(params_for(4, 3), set, data);
        std::vector<uint32_t> counts(candidates.size(), 0);
        count_all(counts, candidates, data);
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
}
BENCHMARK(BM_Smoke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
