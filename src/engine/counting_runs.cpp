#include "engine/counting_runs.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "engine/counting_summary.hpp"
#include "engine/direct_counter.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/sparse_counter.hpp"
#include "engine/window_codes.hpp"
#include "engine/window_subset_counter.hpp"

namespace octamotif {

namespace {

// Candidates per claim: about 64 claims per worker, so that a list shorter than one round of
// claims is still shared out, but at least kMinCountChunk and at most the round's share.
uint32_t count_chunk(size_t total, uint32_t workers) {
    const uint64_t most = std::max<uint32_t>(1, kCountChunkTotal / workers);
    const uint64_t share = total / (uint64_t{workers} * 64);
    return static_cast<uint32_t>(std::min(most, std::max<uint64_t>(share, kMinCountChunk)));
}

// Per-worker state of a counting run, made by its worker on its first chunk; a large set also
// gets a sparse engine.
struct CountWorker {
    explicit CountWorker(const PreparedSet& data)
        : engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix) {
        if (data.count > kSparseFrom && data.suffix > 0) sparse.emplace(data);
    }
    GroupedCounter engine;
    std::optional<SparseCounter> sparse;
    std::vector<uint32_t> listed;  // scratch: indices of the candidates a chunk counts again
};

// The distinct codes of the split data's live windows, each once with sequence id 1. Whether a
// candidate occurs in the split data depends on them alone, and the windows one motif takes
// repeat few codes (at most two per exact word of the motif) where the split data holds every
// sequence's copy: a candidate that misses them all no longer reads every copy to tell.
PreparedSet distinct_live_codes(const PreparedSet& split_data) {
    PreparedSet distinct;
    const size_t windows = std::min(split_data.codes.size(), split_data.sequence_ids.size());
    for (size_t i = 0; i < windows; ++i) {
        if (split_data.sequence_ids[i] == 0) continue;  // masked, or a trailing zero
        if (distinct.codes.empty() || distinct.codes.back() != split_data.codes[i])
            distinct.codes.push_back(split_data.codes[i]);
    }
    const size_t live = distinct.codes.size();
    distinct.sequence_ids.assign(live, 1);
    distinct.codes.resize(live + kTrailingZeros, 0);
    distinct.sequence_ids.resize(live + kTrailingZeros, 0);
    distinct.complementary = split_data.complementary;
    distinct.prefix = split_data.prefix;
    distinct.count = live > 0 ? 1 : 0;
    build_bounds_table(distinct.codes, distinct.prefix, 1, distinct.bounds_by_mask);
    return distinct;
}

// The finder of the windows the newest exclusion removed, over their distinct live codes.
DirectCounter split_finder_of(const PreparedSet& split_codes) {
    return DirectCounter(split_codes.codes, split_codes.sequence_ids, split_codes.count, split_codes.bounds_by_mask,
                         split_codes.prefix);
}

struct RecountWorker {
    RecountWorker(const PreparedSet& data, const PreparedSet& split_codes)
        : counting(data), split_finder(split_finder_of(split_codes)) {}
    CountWorker counting;
    DirectCounter split_finder;
};

// Whether the n codes code_at(0 .. n - 1), which share a head, are counted on the sparse engine:
// not when the head's flag sets are built already, a lone code always, others when it reads less.
template <typename CodeAt>
bool takes_sparse(CountWorker& me, size_t n, CodeAt code_at) {
    if (!me.sparse) return false;
    GroupedCounter& engine = me.engine;
    const uint32_t head = code_at(0) & engine.head_mask;
    if (head == engine.precalc_head) return false;
    if (n == 1) return true;
    HeadCosts costs;
    for (size_t j = 0; j < n; ++j) costs.merged_sets += engine.merged_sets(code_at(j));
    costs.head_windows = me.sparse->window_count(head | engine.tail_mask);
    costs.flag_words = engine.flag_words();
    costs.tails = static_cast<uint64_t>(engine.suffix_count);
    // The codes' windows are summed only until the sparse engine would read as much.
    const uint64_t limit = sparse_window_limit(costs);
    for (size_t j = 0; j < n && costs.code_windows < limit; ++j)
        costs.code_windows += me.sparse->window_count(code_at(j), limit - costs.code_windows);
    return sparse_is_cheaper(costs);
}

// Counts the n codes code_at(0 .. n - 1) in order, grouped by head, passing each count to
// found(j, count).
template <typename CodeAt, typename Found>
void count_codes(CountWorker& me, size_t n, CodeAt code_at, Found found) {
    GroupedCounter& engine = me.engine;
    for (size_t j = 0; j < n;) {
        size_t group_end = j + 1;
        while (group_end < n && ((code_at(j) ^ code_at(group_end)) & engine.head_mask) == 0) ++group_end;
        if (takes_sparse(me, group_end - j, [&](size_t k) { return code_at(j + k); })) {
            for (; j < group_end; ++j) found(j, me.sparse->count_motif(code_at(j)));
            continue;
        }
        for (; j < group_end; ++j) found(j, engine.count_motif(code_at(j), j + 1 < group_end));
    }
}

void count_chunk_of(CountWorker& me, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                    uint32_t begin, uint32_t end) {
    count_codes(
        me, end - begin, [&](size_t j) { return candidates[begin + j]; },
        [&](size_t j, uint32_t found) {
            if (found != 0) counts[begin + j] = found;
        });
}

// Counts again the candidates at the indices of me.listed, ascending.
void recount_listed(CountWorker& me, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts) {
    const std::vector<uint32_t>& listed = me.listed;
    count_codes(
        me, listed.size(), [&](size_t k) { return candidates[listed[k]]; },
        [&](size_t k, uint32_t found) { counts[listed[k]] = found; });
}

void recount_nonzero_of(CountWorker& me, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                        uint32_t begin, uint32_t end) {
    me.listed.clear();
    for (uint32_t i = begin; i < end; ++i)
        if (counts[i] != 0) me.listed.push_back(i);
    recount_listed(me, candidates, counts);
}

// The candidates of [begin, end) with a count that may fall: not 0, and occurring in the split
// data (the windows the newest exclusion removed), into `affected`.
void find_affected(DirectCounter& split_finder, const std::vector<uint32_t>& candidates,
                   const std::vector<uint32_t>& counts, uint32_t begin, uint32_t end, std::vector<uint32_t>& affected) {
    affected.clear();
    for (uint32_t i = begin; i < end;) {
        if (counts[i] == 0) {  // a count of 0 cannot fall
            ++i;
            continue;
        }
        const uint32_t pattern_bits = candidates[i] & split_finder.prefix_mask;
        if (split_finder.pattern_ranges(pattern_bits >> split_finder.prefix_shift).empty()) {
            // no split window begins with this prefix pattern: skip the candidates sharing it
            do ++i;
            while (i < end && (candidates[i] & split_finder.prefix_mask) == pattern_bits);
            continue;
        }
        if (split_finder.has_occurrence(candidates[i])) affected.push_back(i);
        ++i;
    }
}

void recount_chunk_of(RecountWorker& me, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                      uint32_t begin, uint32_t end) {
    find_affected(me.split_finder, candidates, counts, begin, end, me.counting.listed);
    recount_listed(me.counting, candidates, counts);
}

// A recount through the touched sequences alone: engines over those sequences before and after
// the newest exclusion, and the finder of the split data.
struct TouchedRecountWorker {
    TouchedRecountWorker(const PreparedSet& data_before, const PreparedSet& data_after, const PreparedSet& split_codes)
        : before(data_before), after(data_after), split_finder(split_finder_of(split_codes)) {}
    CountWorker before;
    CountWorker after;
    DirectCounter split_finder;
    std::vector<uint32_t> before_counts;
};

void recount_touched_chunk_of(TouchedRecountWorker& me, const std::vector<uint32_t>& candidates,
                              std::vector<uint32_t>& counts, uint32_t begin, uint32_t end) {
    std::vector<uint32_t>& affected = me.before.listed;
    find_affected(me.split_finder, candidates, counts, begin, end, affected);
    me.before_counts.assign(affected.size(), 0);
    count_codes(
        me.before, affected.size(), [&](size_t k) { return candidates[affected[k]]; },
        [&](size_t k, uint32_t found) { me.before_counts[k] = found; });
    // Only the touched sequences can lose a candidate: it loses those that held it before the
    // exclusion and hold it no more.
    count_codes(
        me.after, affected.size(), [&](size_t k) { return candidates[affected[k]]; },
        [&](size_t k, uint32_t found) {
            const uint32_t lost = me.before_counts[k] - found;
            uint32_t& count = counts[affected[k]];
            if (found > me.before_counts[k] || lost > count)
                throw std::logic_error("recount_touched: the touched sequences gained a candidate");
            count -= lost;
        });
}

// A counting run over the whole list: each worker counts its chunks with count_chunk_of(worker,
// candidates, counts, begin, end) on engines of its own.
template <typename CountChunkOf>
void count_whole_list(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
                      JobObserver& observer, CountChunkOf count_chunk_of) {
    check_sequence_limit(data.count);
    check_engine_lengths(data.prefix, data.suffix);  // also refuses data that was never prepared
    Timer timer("cpu_find_motifs_external");
    counts.resize(candidates.size(), 0);
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    std::vector<std::optional<CountWorker>> workers(threads);
    parallel_for(total, threads, count_chunk(total, threads), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!workers[w]) workers[w].emplace(data);
        count_chunk_of(*workers[w], candidates, counts, begin, end);
        observer.counting(end, total);
    });
    print_counting_summary(timer, threads, candidates, data);
}

}  // namespace

uint64_t estimate_affected(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                           const PreparedSet& split_data, uint32_t stride) {
    check_engine_lengths(split_data.prefix, 0);
    const PreparedSet split_codes = distinct_live_codes(split_data);
    DirectCounter split_finder = split_finder_of(split_codes);
    uint64_t found = 0;
    for (size_t i = 0; i < candidates.size(); i += stride)
        if (counts[i] != 0 && split_finder.has_occurrence(candidates[i])) ++found;
    return found * stride;
}

void recount_touched(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                     const PreparedSet& split_data, const PreparedSet& before, const PreparedSet& after,
                     JobObserver& observer) {
    check_sequence_limit(before.count);
    check_engine_lengths(before.prefix, before.suffix);
    check_engine_lengths(after.prefix, after.suffix);
    check_engine_lengths(split_data.prefix, 0);
    if (before.count != after.count)
        throw std::invalid_argument("recount_touched: the sets before and after the exclusion differ in size");
    Timer timer("cpu_find_motifs_external_split");
    const PreparedSet split_codes = distinct_live_codes(split_data);
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    std::vector<std::optional<TouchedRecountWorker>> workers(threads);
    parallel_for(total, threads, count_chunk(total, threads), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!workers[w]) workers[w].emplace(before, after, split_codes);
        recount_touched_chunk_of(*workers[w], candidates, counts, begin, end);
        observer.counting(end, total);
    });
    print_counting_summary(timer, threads, candidates, before);
}

void count_all(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
               JobObserver& observer) {
    count_whole_list(counts, candidates, data, observer, count_chunk_of);
}

void recount_nonzero(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
                     JobObserver& observer) {
    count_whole_list(counts, candidates, data, observer, recount_nonzero_of);
}

void count_through_window_subsets(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                                  const PreparedSet& data, bool nonzero_only, JobObserver& observer) {
    Timer timer("cpu_find_motifs_window_subsets");
    const WindowSubsetTerms terms = window_subset_terms(data);
    counts.resize(candidates.size(), 0);
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    // Taken in code order, so that the codes of one head, and of its first letters, come together.
    std::vector<uint32_t> order;
    if (!std::is_sorted(candidates.begin(), candidates.end())) {
        order.resize(candidates.size());
        for (uint32_t i = 0; i < total; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return candidates[a] < candidates[b]; });
    }
    std::vector<std::unique_ptr<WindowSubsetCounter>> counters(threads);
    parallel_for(total, threads, count_chunk(total, threads), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!counters[w]) counters[w] = std::make_unique<WindowSubsetCounter>(terms);
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t i = order.empty() ? k : order[k];
            if (!nonzero_only || counts[i] != 0) counts[i] = counters[w]->count(candidates[i]);
        }
        observer.counting(end, total);
    });
    print_counting_summary(timer, threads, candidates, data);
}

void recount_affected(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
                      const PreparedSet& split_data, JobObserver& observer) {
    check_sequence_limit(data.count);
    check_sequence_limit(split_data.count);
    check_engine_lengths(data.prefix, data.suffix);
    check_engine_lengths(split_data.prefix, 0);
    Timer timer("cpu_find_motifs_external_split");
    if (counts.size() != candidates.size()) counts.resize(candidates.size(), 0);
    const PreparedSet split_codes = distinct_live_codes(split_data);
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    std::vector<std::optional<RecountWorker>> workers(threads);
    parallel_for(total, threads, count_chunk(total, threads), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!workers[w]) workers[w].emplace(data, split_codes);
        recount_chunk_of(*workers[w], candidates, counts, begin, end);
        observer.counting(end, total);
    });
    print_counting_summary(timer, threads, candidates, data);
}

}  // namespace octamotif
