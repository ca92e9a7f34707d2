#include "candidates/generation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

#include "base/large_buffer.hpp"
#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/candidate_filters.hpp"
#include "candidates/generation_kernel.hpp"
#include "candidates/score_bands.hpp"
#include "codes/conversions.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kHighClaim = 128;
constexpr double kNoCap =
    std::numeric_limits<double>::infinity();  // high halves claimed at once by a generation worker

constexpr uint32_t kPairCount = 225;  // codes of the last two positions
constexpr size_t kFirstAtLeastPerRun = 15 * RunBySeven::kThresholds;
constexpr uint32_t kBandsPerCountValue = 1024;  // candidates per count value that pay for score bands
constexpr uint32_t kMaxBandCounts = 4096;       // counts above this are scored without bands

// Order in which the workers visit the high halves: consecutive visits share positions 2 and 3,
// so the head/tail path reuses the same 225 tail prefixes from cache. Each block still goes to
// its own place in the list, so the order does not show in the output.
inline uint32_t visit_order(uint32_t c) { return (c % kPairCount) * kPairCount + c / kPairCount; }

bool usable_factor(double p) { return std::isfinite(p) && p >= 0; }

// Keeps entry i of candidates (and of counts, when given) where keep[i] is set, in order.
void compact_marked(const std::vector<uint8_t>& keep, std::vector<uint32_t>& candidates,
                    std::vector<uint32_t>* counts) {
    const size_t kept = static_cast<size_t>(std::count(keep.begin(), keep.end(), uint8_t{1}));
    std::vector<uint32_t> new_candidates;
    new_candidates.reserve(kept);
    std::vector<uint32_t> new_counts;
    if (counts) new_counts.reserve(kept);
    for (size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        new_candidates.push_back(candidates[i]);
        if (counts) new_counts.push_back((*counts)[i]);
    }
    candidates.swap(new_candidates);
    if (counts) counts->swap(new_counts);
}

}  // namespace

// Everything one generation shares read-only between its workers. A full code is
// (x4 code of its high index) << 16 | (x4 code of its low index).
//
// Sorted path: when the model's probability is table[low] * table[high] for one table of finite,
// non-negative entries, the product is non-decreasing in table[low] for a fixed high half. Then
// the low halves kept for a high half are exactly the first `kept` of them in order of table[low],
// and a binary search with the very same product finds `kept`: rank[j] < kept marks them.
//
// Head/tail path: when it is head[code >> s] * tail[code & mask] with the head reading at most the
// first six positions, the same holds for each run of 225 codes that share their first six
// positions: the head factor is fixed and the tail entries of the 225 last-two-position codes are
// sorted once per tail prefix. The kept counts of these runs found while counting are kept for
// the filling pass.
//
// Otherwise each block's probabilities are computed by the model and compared one by one.
class BlockPlan {
public:
    BlockPlan(const StatModel& background, bool both_strands, double probability_cap)
        : model(background), complementary(both_strands), p_limit(probability_cap), kernel(keep_block_kernel()) {
        low_code = calc_code_x4();
        rc_low.resize(kX4CodeCount);
        for (uint32_t j = 0; j < kX4CodeCount; ++j) rc_low[j] = reverse_complement(low_code[j]) >> 16;
        table = model.probability_x4_table();
        if (table) {
            for (uint32_t j = 0; j < kX4CodeCount && table; ++j)
                if (!usable_factor((*table)[low_code[j]])) table = nullptr;
        }
        if (table) {
            prepare_sorted_table();
            prepare_table_runs();
        } else if (model.probability_factors(factors) && factors.head_shift >= 8 && factors.head_shift < 32 &&
                   factors.head_size > (0xFFFFFFFFu >> factors.head_shift) && factors.tail_mask >= 0xFFu &&
                   std::has_single_bit(uint64_t{factors.tail_mask} + 1) &&
                   std::countr_zero(uint64_t{factors.tail_mask} + 1) % 4 == 0 &&
                   factors.tail_size == size_t{factors.tail_mask} + 1) {
            factored = std::all_of(factors.head, factors.head + factors.head_size, usable_factor) &&
                       std::all_of(factors.tail, factors.tail + factors.tail_size, usable_factor);
            if (factored) prepare_head_tail();
        }
    }

    // Kept codes of the block of high index h, written to out (null: count only, room ignored).
    // With the head/tail path, the counting call of a block must precede its filling call.
    // `cap` drops in addition the codes whose probability is above it (+infinity: none), and
    // `runs_wanted` (225 flags, null: all) the runs of 225 codes whose flag is 0.
    uint32_t block(uint32_t h, GenerationScratch& scratch, uint32_t* out, uint32_t room, double cap = kNoCap,
                   const uint8_t* runs_wanted = nullptr) const {
        const uint32_t high_code = low_code[h];
        const uint32_t rc_high = rc_low[h];
        if (table) {
            const double ph = (*table)[high_code];
            uint32_t lo = 0, hi = kX4CodeCount;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                const double p = sorted_probability[mid] * ph;
                if (!(p > p_limit || p > cap))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo == 0) return 0;
            if (runs_wanted) {
                // The runs lie side by side in the dense order: each wanted one is walked alone.
                uint32_t kept = 0;
                for (uint32_t run = 0; run < kPairCount; ++run) {
                    if (!runs_wanted[run]) continue;
                    const size_t j0 = size_t{run} * kPairCount;
                    kept +=
                        kernel(rank.data() + j0, low_code.data() + j0, rc_low.data() + j0, kPairCount, lo, high_code,
                               rc_high, complementary, out ? out + kept : nullptr, room > kept ? room - kept : 0);
                }
                return kept;
            }
            if (!complementary && !out) return lo;
            return kernel(rank.data(), low_code.data(), rc_low.data(), kX4CodeCount, lo, high_code, rc_high,
                          complementary, out, room);
        }
        if (factored) return head_tail_block(h, out, room, cap, runs_wanted);
        scratch.probability.resize(kX4CodeCount);
        scratch.dropped.resize(kX4CodeCount);
        model.block_probabilities_x4(high_code, low_code.data(), kX4CodeCount, scratch.probability.data());
        for (uint32_t j = 0; j < kX4CodeCount; ++j)
            scratch.dropped[j] = scratch.probability[j] > p_limit || scratch.probability[j] > cap ? 1u : 0u;
        return kernel(scratch.dropped.data(), low_code.data(), rc_low.data(), kX4CodeCount, 1, high_code, rc_high,
                      complementary, out, room);
    }

    // Whether runs of 225 codes are sorted by probability (the table and head/tail paths).
    bool runs_sorted() const { return table != nullptr || factored; }

    RunBySeven run_by_seven(uint32_t h, uint32_t run) const {
        RunBySeven out;
        out.high_code = low_code[h];
        out.low_base = low_code[run * kPairCount] & 0xFF00u;
        out.complementary = complementary;
        if (table) {
            out.head_factor = (*table)[out.high_code];
            out.value = seven_value.data() + run * kPairCount;
            out.pair = seven_pair.data() + run * kPairCount;
            out.least = seven_least.data() + run * 16;
            out.first_at_least = seven_first_at_least.data() + run * kFirstAtLeastPerRun;
        } else {
            const uint32_t prefix = (out.high_code << 16) | out.low_base;
            const size_t tp = (prefix & factors.tail_mask) >> 8;
            out.head_factor = factors.head[prefix >> factors.head_shift];
            out.value = seven_value.data() + tp * kPairCount;
            out.pair = seven_pair.data() + tp * kPairCount;
            out.least = seven_least.data() + tp * 16;
            out.first_at_least = seven_first_at_least.data() + tp * kFirstAtLeastPerRun;
        }
        // A limit that is not a number drops nothing.
        out.limit = std::isnan(p_limit) ? std::numeric_limits<double>::infinity() : p_limit;
        return out;
    }

    uint32_t head_code(uint32_t h) const { return low_code[h]; }

private:
    void prepare_sorted_table() {
        std::vector<uint32_t> order(kX4CodeCount);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return (*table)[low_code[a]] < (*table)[low_code[b]]; });
        rank.resize(kX4CodeCount);
        sorted_probability.resize(kX4CodeCount);
        for (uint32_t r = 0; r < kX4CodeCount; ++r) {
            rank[order[r]] = r;
            sorted_probability[r] = (*table)[low_code[order[r]]];
        }
    }

    // The table path by runs: the 225 codes of each pair of letters of positions 5 and 6, by
    // their table entry (ties in the order of the codes).
    void prepare_table_runs() {
        for (uint32_t s = 0; s < kPairCount; ++s) pair_code[s] = ((s / 15 + 1) << 4) | (s % 15 + 1);
        std::vector<double> run_value(kX4CodeCount, 0.0);  // each run's table entries, ascending
        std::vector<uint8_t> run_pair(kX4CodeCount, 0);    // and the last two positions of their codes
        for (uint32_t run = 0; run < kPairCount; ++run) {
            const uint32_t j0 = run * kPairCount;
            uint8_t order[kPairCount];
            std::iota(order, order + kPairCount, uint8_t{0});
            std::stable_sort(order, order + kPairCount, [&](uint8_t a, uint8_t b) {
                return (*table)[low_code[j0 + a]] < (*table)[low_code[j0 + b]];
            });
            for (uint32_t r = 0; r < kPairCount; ++r) {
                run_value[j0 + r] = (*table)[low_code[j0 + order[r]]];
                run_pair[j0 + r] = static_cast<uint8_t>(pair_code[order[r]]);
            }
        }
        group_by_seven(run_value, run_pair, kPairCount);
    }

    // The sorted runs (or tail prefixes) regrouped by the letter of position 7, each group keeping
    // the order of the run: ascending probability, ties in code order.
    void group_by_seven(const std::vector<double>& value, const std::vector<uint8_t>& pair, size_t runs) {
        seven_value.assign(runs * kPairCount, 0.0);
        seven_pair.assign(runs * kPairCount, 0);
        seven_least.assign(runs * 16, 0.0);
        seven_first_at_least.assign(runs * kFirstAtLeastPerRun, RunBySeven::kGroupCodes);
        for (size_t run = 0; run < runs; ++run) {
            // A tail prefix with an empty position was never sorted: it has no codes.
            if ((pair[run * kPairCount] >> 4) == 0) continue;
            uint32_t filled[16] = {};
            for (uint32_t r = 0; r < kPairCount; ++r) {
                const size_t from = run * kPairCount + r;
                const uint32_t group = (pair[from] >> 4) - 1u;
                const size_t to = run * kPairCount + group * RunBySeven::kGroupCodes + filled[group]++;
                seven_value[to] = value[from];
                seven_pair[to] = pair[from];
            }
            seven_least[run * 16] = value[run * kPairCount];
            for (uint32_t l7 = 1; l7 < 16; ++l7)
                seven_least[run * 16 + l7] = seven_value[run * kPairCount + (l7 - 1) * RunBySeven::kGroupCodes];
            for (uint32_t group = 0; group < 15; ++group)
                for (uint32_t t = 1; t <= RunBySeven::kThresholds; ++t) {
                    const size_t first = run * kPairCount + group * RunBySeven::kGroupCodes;
                    uint32_t k = 0;
                    while (k < RunBySeven::kGroupCodes && complement_letters(seven_pair[first + k] & 15u) < t) ++k;
                    seven_first_at_least[run * kFirstAtLeastPerRun + group * RunBySeven::kThresholds + (t - 1)] =
                        static_cast<uint8_t>(k);
                }
        }
    }

    void prepare_head_tail() {
        for (uint32_t s = 0; s < kPairCount; ++s) pair_code[s] = ((s / 15 + 1) << 4) | (s % 15 + 1);
        const uint32_t prefix_positions = static_cast<uint32_t>(std::bit_width(factors.tail_mask) / 4) - 2;
        const uint32_t prefixes = static_cast<uint32_t>(factors.tail_size >> 8);
        pair_rank.assign(static_cast<size_t>(prefixes) * kPairCount, 0);
        pair_order.assign(static_cast<size_t>(prefixes) * kPairCount, 0);
        // The tail entries of each tail prefix, ascending, and the last two positions of their codes.
        std::vector<double> pair_value(static_cast<size_t>(prefixes) * kPairCount, 0.0);
        std::vector<uint8_t> pair_sorted(static_cast<size_t>(prefixes) * kPairCount, 0);
        const uint32_t workers = worker_count();
        parallel_for(prefixes, workers, even_share(prefixes, workers), [&](uint32_t begin, uint32_t end, uint32_t) {
            struct Entry {
                double value;
                uint32_t pair;
            };
            Entry entries[kPairCount];
            for (uint32_t tp = begin; tp < end; ++tp) {
                if (has_empty_position(tp, prefix_positions)) continue;
                const double* tail = factors.tail + (static_cast<size_t>(tp) << 8);
                for (uint32_t s = 0; s < kPairCount; ++s) entries[s] = Entry{tail[pair_code[s]], s};
                // Ties keep the order of the pairs, as a stable sort would.
                std::sort(entries, entries + kPairCount, [](const Entry& a, const Entry& b) {
                    return a.value < b.value || (a.value == b.value && a.pair < b.pair);
                });
                for (uint32_t r = 0; r < kPairCount; ++r) {
                    pair_rank[static_cast<size_t>(tp) * kPairCount + entries[r].pair] = r;
                    pair_order[static_cast<size_t>(tp) * kPairCount + r] = static_cast<uint8_t>(entries[r].pair);
                    pair_value[static_cast<size_t>(tp) * kPairCount + r] = entries[r].value;
                    pair_sorted[static_cast<size_t>(tp) * kPairCount + r] =
                        static_cast<uint8_t>(pair_code[entries[r].pair]);
                }
            }
        });
        kept_per_run.assign(static_cast<size_t>(kX4CodeCount) * kPairCount, 0);
        group_by_seven(pair_value, pair_sorted, prefixes);
    }

    uint32_t head_tail_block(uint32_t h, uint32_t* out, uint32_t room, double cap, const uint8_t* runs_wanted) const {
        const uint32_t high_code = low_code[h];
        const uint32_t rc_high = rc_low[h];
        uint8_t* kept_of_run = kept_per_run.data() + static_cast<size_t>(h) * kPairCount;
        uint32_t kept = 0;
        for (uint32_t run = 0; run < kPairCount; ++run) {
            if (runs_wanted && !runs_wanted[run]) continue;
            const uint32_t j0 = run * kPairCount;
            const uint32_t prefix = (high_code << 16) | (low_code[j0] & 0xFF00u);
            const uint32_t tp = (prefix & factors.tail_mask) >> 8;
            uint32_t count;
            if (!out) {
                const double ph = factors.head[prefix >> factors.head_shift];
                const double* tail = factors.tail + (static_cast<size_t>(tp) << 8);
                const uint8_t* order = pair_order.data() + static_cast<size_t>(tp) * kPairCount;
                uint32_t lo = 0, hi = kPairCount;
                while (lo < hi) {
                    const uint32_t mid = (lo + hi) / 2;
                    const double p = ph * tail[pair_code[order[mid]]];
                    if (!(p > p_limit || p > cap))
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                kept_of_run[run] = static_cast<uint8_t>(lo);
                count = lo;
            } else {
                count = kept_of_run[run];
            }
            if (count == 0) continue;
            if (!complementary && !out) {
                kept += count;
                continue;
            }
            kept += kernel(pair_rank.data() + static_cast<size_t>(tp) * kPairCount, low_code.data() + j0,
                           rc_low.data() + j0, kPairCount, count, high_code, rc_high, complementary,
                           out ? out + kept : nullptr, room > kept ? room - kept : 0);
        }
        return kept;
    }

    const StatModel& model;
    bool complementary;
    double p_limit;
    KeepBlockKernel kernel;
    const std::vector<double>* table = nullptr;
    std::vector<uint32_t> low_code;
    std::vector<uint32_t> rc_low;
    std::vector<uint32_t> rank;
    std::vector<double> sorted_probability;
    ProbabilityFactors factors;
    bool factored = false;  // probabilities are head factor times tail factor
    uint32_t pair_code[kPairCount] = {};
    std::vector<uint32_t> pair_rank;            // rank of each last-two-position code within its tail prefix
    std::vector<uint8_t> pair_order;            // last-two-position codes of each tail prefix, by tail entry
    std::vector<double> seven_value;            // the runs (table path) or tail prefixes, grouped by letter 7
    std::vector<uint8_t> seven_pair;            // and the last two positions of their codes
    std::vector<double> seven_least;            // per run or prefix: its least tail factor, then each group's
    std::vector<uint8_t> seven_first_at_least;  // per run or prefix: RunBySeven::first_at_least
    mutable std::vector<uint8_t> kept_per_run;  // kept count of each run of 225, from the counting pass
};

CandidateBlocks::CandidateBlocks(double max_probability, const StatModel& model, bool complementary)
    : plan_(std::make_unique<BlockPlan>(model, complementary,
                                        probability_limit(max_probability, model.get_avg_windows_per_sequence()))) {}

CandidateBlocks::~CandidateBlocks() = default;

uint32_t CandidateBlocks::head_code(uint32_t h) const { return plan_->head_code(h); }

void CandidateBlocks::append_block(uint32_t h, GenerationScratch& scratch, std::vector<uint32_t>& out, double cap,
                                   const uint8_t* runs_wanted) const {
    if (runs_wanted && !plan_->runs_sorted())
        throw std::logic_error("CandidateBlocks: runs can be left out only where runs are sorted");
    const uint32_t count = plan_->block(h, scratch, nullptr, 0, cap, runs_wanted);
    if (count == 0) return;
    const size_t at = out.size();
    out.resize(at + count);
    if (plan_->block(h, scratch, out.data() + at, count, cap, runs_wanted) != count)
        throw std::logic_error("CandidateBlocks: block count changed between passes");
}

bool CandidateBlocks::runs_sorted() const { return plan_->runs_sorted(); }

void CandidateBlocks::runs_by_seven(uint32_t h, RunBySeven* runs) const {
    for (uint32_t run = 0; run < kRunsPerBlock; ++run) runs[run] = plan_->run_by_seven(h, run);
}

double probability_limit(double max_probability, int32_t windows) {
    return 1.0 - std::exp(std::log(1.0 - max_probability) / windows);
}

void generate_blocks(const StatModel& model, bool complementary, double p_limit, uint32_t high_first,
                     uint32_t high_last, std::vector<uint32_t>& out) {
    const BlockPlan plan(model, complementary, p_limit);
    GenerationScratch scratch;
    for (uint32_t h = high_first; h < high_last; ++h) {
        const uint32_t count = plan.block(h, scratch, nullptr, 0);
        const size_t at = out.size();
        out.resize(at + count);
        if (count && plan.block(h, scratch, out.data() + at, count) != count)
            throw std::logic_error("generate_hashes_blocks: block count changed between passes");
    }
}

void generate_candidates(double max_probability, const StatModel& model, bool complementary,
                         std::vector<uint32_t>& candidates) {
    Timer timer("generate_external_hashes_cpu", true);
    const double p_limit = probability_limit(max_probability, model.get_avg_windows_per_sequence());
    const BlockPlan plan(model, complementary, p_limit);
    const uint32_t workers = worker_count();

    std::vector<GenerationScratch> scratch(workers);  // one per worker

    // Pass 1: the number of kept codes of every block of 50,625 codes sharing the high half.
    std::vector<uint32_t> block_counts(kX4CodeCount, 0);
    {
        parallel_for(kX4CodeCount, workers, kHighClaim, [&](uint32_t begin, uint32_t end, uint32_t w) {
            for (uint32_t c = begin; c < end; ++c) {
                const uint32_t h = visit_order(c);
                block_counts[h] = plan.block(h, scratch[w], nullptr, 0);
            }
        });
    }
    std::vector<uint64_t> offsets(kX4CodeCount + 1, 0);
    for (uint32_t h = 0; h < kX4CodeCount; ++h) offsets[h + 1] = offsets[h] + block_counts[h];

    // Pass 2: every block writes straight into its place in the final list.
    std::vector<uint32_t>().swap(candidates);
    try {
        resize_large(candidates, offsets[kX4CodeCount]);
    } catch (const std::bad_alloc&) {  // said with the list's size; a bare bad_alloc names nothing
        throw std::runtime_error(
            out_of_memory_message("the candidate list of " + std::to_string(offsets[kX4CodeCount]) + " motifs",
                                  offsets[kX4CodeCount] * sizeof(uint32_t)));
    }
    parallel_for(kX4CodeCount, workers, kHighClaim, [&](uint32_t begin, uint32_t end, uint32_t w) {
        for (uint32_t c = begin; c < end; ++c) {
            const uint32_t h = visit_order(c);
            if (!block_counts[h]) continue;
            if (plan.block(h, scratch[w], candidates.data() + offsets[h], block_counts[h]) != block_counts[h])
                throw std::logic_error("generate_external_hashes_cpu: block count changed between passes");
        }
    });
}

void filter_by_contrast(double max_score, const StatModel& model, const std::vector<uint32_t>& counts,
                        std::vector<uint32_t>& candidates, bool binomial) {
    Timer timer("filter_indexes_by_contrast", true);
    if (counts.size() < candidates.size())
        throw std::invalid_argument("filter_hashes_by_contrast: " + std::to_string(counts.size()) + " counts for " +
                                    std::to_string(candidates.size()) + " candidates");
    const size_t n = candidates.size();
    std::vector<uint8_t> keep(n, 0);
    const ContrastFilter filter(model, max_score, binomial);
    const uint32_t workers = worker_count();
    parallel_for(static_cast<uint32_t>(n), workers, even_share(n, workers),
                 [&](uint32_t begin, uint32_t end, uint32_t) {
                     for (uint32_t i = begin; i < end; ++i) keep[i] = filter.keeps(candidates[i], counts[i]) ? 1 : 0;
                 });
    compact_marked(keep, candidates, nullptr);
}

void filter_by_score(double min_score, double min_count, const StatModel& model, std::vector<uint32_t>& candidates,
                     std::vector<uint32_t>& counts) {
    if (counts.size() != candidates.size())
        throw std::invalid_argument("exclude_motifs_by_score_mt: " + std::to_string(counts.size()) + " counts for " +
                                    std::to_string(candidates.size()) + " candidates");
    const uint32_t n = static_cast<uint32_t>(candidates.size());
    std::vector<uint8_t> keep(n, 0);
    const uint32_t chunk = std::max<uint32_t>(1, n / 32);
    // Bands cost a few hundred evaluations per count value: worth it for long lists only.
    const uint32_t max_count = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    const bool use_bands = n >= kBandsPerCountValue * (uint64_t{max_count} + 1u);
    const ScoreFilter filter(model, min_score, min_count, use_bands ? std::min(max_count + 1u, kMaxBandCounts) : 0u);
    parallel_for(n, worker_count(), chunk, [&](uint32_t begin, uint32_t end, uint32_t) {
        for (uint32_t i = begin; i < end; ++i) keep[i] = filter.passes(candidates[i], counts[i]) ? 1 : 0;
    });
    compact_marked(keep, candidates, &counts);
}

}  // namespace octamotif
