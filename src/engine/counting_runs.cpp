#include "engine/counting_runs.hpp"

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

void count_worker(const PreparedSet& data, const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                  SafeCounter& counter, JobObserver& observer) {
    Timer timer("thread#");
    GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix);
    const uint32_t chunk = count_chunk();
    for (Claim c = counter.claim(chunk); !c.empty(); c = counter.claim(chunk)) {
        for (uint32_t i = c.begin; i < c.end; ++i) {
            const uint32_t found = engine.count_motif(candidates[i], same_head(candidates, i, c.end, engine.head_mask));
            if (found != 0) counts[i] = found;
        }
        observer.counting(c.end, counter.limit);
    }
}

void recount_worker(const PreparedSet& data, const PreparedSet& split_data, const std::vector<uint32_t>& candidates,
                    std::vector<uint32_t>& counts, SafeCounter& counter, JobObserver& observer) {
    Timer timer("thread#");
    GroupedCounter engine(data.codes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix, data.suffix);
    DirectCounter split_finder(split_data.codes, split_data.sequence_ids, split_data.count, split_data.bounds_by_mask,
                               split_data.prefix);
    const uint32_t chunk = count_chunk();
    std::vector<uint32_t> affected;
    for (Claim c = counter.claim(chunk); !c.empty(); c = counter.claim(chunk)) {
        affected.clear();
        for (uint32_t i = c.begin; i < c.end;) {
            const uint32_t pattern_bits = candidates[i] & split_finder.prefix_mask;
            if (split_finder.pattern_ranges(pattern_bits >> split_finder.prefix_shift).empty()) {
                // no split window begins with this prefix pattern: skip the candidates sharing it
                do ++i;
                while (i < c.end && (candidates[i] & split_finder.prefix_mask) == pattern_bits);
                continue;
            }
            if (split_finder.has_occurrence(candidates[i])) affected.push_back(i);
            ++i;
        }
        for (size_t k = 0; k < affected.size(); ++k) {
            const uint32_t i = affected[k];
            const bool continues =
                k + 1 < affected.size() && ((candidates[i] ^ candidates[affected[k + 1]]) & engine.head_mask) == 0;
            counts[i] = engine.count_motif(candidates[i], continues);
        }
        observer.counting(c.end, counter.limit);
    }
}

}  // namespace

void count_all(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates, const PreparedSet& data,
               JobObserver& observer) {
    check_sequence_limit(data.count);
    check_engine_lengths(data.prefix, data.suffix);  // also refuses data that was never prepared
    Timer timer("cpu_find_motifs_external");
    counts.resize(candidates.size(), 0);
    SafeCounter counter(static_cast<uint32_t>(candidates.size()));
    const uint32_t threads = worker_count();
    run_parallel(threads, [&](uint32_t) { count_worker(data, candidates, counts, counter, observer); });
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
    SafeCounter counter(static_cast<uint32_t>(candidates.size()));
    const uint32_t threads = worker_count();
    run_parallel(threads, [&](uint32_t) { recount_worker(data, split_data, candidates, counts, counter, observer); });
    print_counting_summary(timer, threads, candidates, data);
}

}  // namespace octamotif
