#include "engine/counting_runs.hpp"

#include <optional>

#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "engine/counting_summary.hpp"
#include "engine/direct_counter.hpp"
#include "engine/grouped_counter.hpp"

namespace octamotif {

namespace {

uint32_t count_chunk() { return std::max<uint32_t>(1, kCountChunkTotal / worker_count()); }

bool same_head(const std::vector<uint32_t>& candidates, uint32_t i, uint32_t end, uint32_t head_mask) {
    return i + 1 < end && ((candidates[i] ^ candidates[i + 1]) & head_mask) == 0;
}

// Per-worker state of a counting run, made by its worker on its first chunk.
struct CountWorker {
    explicit CountWorker(const PreparedSet& data)
        : engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix) {}
    GroupedCounter engine;
};

struct RecountWorker {
    RecountWorker(const PreparedSet& data, const PreparedSet& split_data)
        : engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix),
          split_finder(split_data.codes, split_data.sequence_ids, split_data.count, split_data.bounds_by_mask,
                       split_data.prefix) {}
    GroupedCounter engine;
    DirectCounter split_finder;
    std::vector<uint32_t> affected;
};

void count_chunk_of(GroupedCounter& engine, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                    uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
        const uint32_t found = engine.count_motif(candidates[i], same_head(candidates, i, end, engine.head_mask));
        if (found != 0) counts[i] = found;
    }
}

void recount_chunk_of(RecountWorker& me, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                      uint32_t begin, uint32_t end) {
    DirectCounter& split_finder = me.split_finder;
    std::vector<uint32_t>& affected = me.affected;
    affected.clear();
    for (uint32_t i = begin; i < end;) {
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
    for (size_t k = 0; k < affected.size(); ++k) {
        const uint32_t i = affected[k];
        const bool continues =
            k + 1 < affected.size() && ((candidates[i] ^ candidates[affected[k + 1]]) & me.engine.head_mask) == 0;
        counts[i] = me.engine.count_motif(candidates[i], continues);
    }
}

}  // namespace

void count_all(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
               JobObserver& observer) {
    check_sequence_limit(data.count);
    check_engine_lengths(data.prefix, data.suffix);  // also refuses data that was never prepared
    Timer timer("cpu_find_motifs_external");
    counts.resize(candidates.size(), 0);
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    std::vector<std::optional<CountWorker>> workers(threads);
    parallel_for(total, threads, count_chunk(), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!workers[w]) workers[w].emplace(data);
        count_chunk_of(workers[w]->engine, candidates, counts, begin, end);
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
    const auto total = static_cast<uint32_t>(candidates.size());
    const uint32_t threads = worker_count();
    std::vector<std::optional<RecountWorker>> workers(threads);
    parallel_for(total, threads, count_chunk(), [&](uint32_t begin, uint32_t end, uint32_t w) {
        if (!workers[w]) workers[w].emplace(data, split_data);
        recount_chunk_of(*workers[w], candidates, counts, begin, end);
        observer.counting(end, total);
    });
    print_counting_summary(timer, threads, candidates, data);
}

}  // namespace octamotif
