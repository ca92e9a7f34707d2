/*
 * Counts in how many sequences each candidate motif occurs, spreading the candidates over worker
 * threads. Both entry points check the input, then start threads that claim chunks of candidate
 * indices from one shared counter and write results into the shared counts vector at those
 * indices. The split variant first tests candidates against split_data and recounts over the full
 * data just those that occur there. Candidates with the same head should be adjacent, because the
 * engine then answers them from one set of tables.
 */
#include "engine/cpu_external.hpp"

#include "base/timer.hpp"
#include "engine/cpu_calculator.hpp"
#include "engine/cpu_external_calculator.hpp"
#include "engine/cpu_info.hpp"
#include "report/progress.hpp"

namespace octamotif {

namespace {

// The total is divided among the workers, so more threads mean smaller chunks. The lower bound of
// 1 covers a worker count above the total.
uint32_t count_chunk() { return std::max<uint32_t>(1, kCountChunkTotal / worker_count()); }

// Tells the engine whether tables built for this head would serve the next candidate too. The last
// candidate of a chunk gets false, since its successor may belong to another thread.
bool same_head(const std::vector<uint32_t>& candidates, uint32_t i, uint32_t end, uint32_t head_mask) {
    return i + 1 < end && ((candidates[i] ^ candidates[i + 1]) & head_mask) == 0;
}

}  // namespace

void cpu_find_motifs_external_thread(const SequencesData& data, const std::vector<uint32_t>& candidates,
                                     std::vector<uint32_t>& counts, SafeCounter& counter) {
    Timer timer("thread#");
    // The engine rewrites its tables and scratch buffers while counting, so each thread builds its
    // own.
    CpuExternalMotifFinder engine(data.hashes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix,
                                  data.suffix);
    const uint32_t chunk = count_chunk();
    for (Claim c = counter.claim(chunk); !c.empty(); c = counter.claim(chunk)) {
        for (uint32_t i = c.begin; i < c.end; ++i) {
            const uint32_t found =
                engine.get_motif_occurrences(candidates[i], same_head(candidates, i, c.end, engine.head_mask));
            // A zero result is not stored; the entry keeps its value, which is 0 where the
            // caller's resize has just created it.
            if (found != 0) counts[i] = found;
        }
        progress_counting(c.end, counter.limit);
    }
}

// Works in two passes per chunk: the first collects the candidates that occur in split_data, the
// second recounts those over data. Counts of the other candidates are left as they came in.
void cpu_find_motifs_external_exclude_thread(const SequencesData& data, const SequencesData& split_data,
                                             const std::vector<uint32_t>& candidates, std::vector<uint32_t>& counts,
                                             SafeCounter& counter) {
    Timer timer("thread#");
    CpuExternalMotifFinder engine(data.hashes, data.sequence_ids, data.count, data.bounds_by_mask, data.prefix,
                                  data.suffix);
    CpuMotifFinder split_finder(split_data.hashes, split_data.sequence_ids, split_data.count, split_data.bounds_by_mask,
                                split_data.prefix);
    const uint32_t chunk = count_chunk();
    std::vector<uint32_t> affected;
    for (Claim c = counter.claim(chunk); !c.empty(); c = counter.claim(chunk)) {
        affected.clear();
        // The loop has no step of its own because one turn can skip a whole run of candidates that
        // share a prefix pattern.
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
            // The comparison is with the next affected candidate, not the next index, because that
            // is the motif the engine will be given next.
            const bool continues =
                k + 1 < affected.size() && ((candidates[i] ^ candidates[affected[k + 1]]) & engine.head_mask) == 0;
            // Unlike the plain run, this also stores zero, since an older count may be in the
            // entry.
            counts[i] = engine.get_motif_occurrences(candidates[i], continues);
        }
        progress_counting(c.end, counter.limit);
    }
}

void cpu_find_motifs_external(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                              const SequencesData& data) {
    check_sequence_limit(data.count);
    check_engine_lengths(data.prefix, data.suffix);  // also refuses data that was never prepared
    Timer timer("cpu_find_motifs_external");
    counts.resize(candidates.size(), 0);
    SafeCounter counter(static_cast<uint32_t>(candidates.size()));
    const uint32_t threads = worker_count();
    run_parallel(threads, [&](uint32_t) { cpu_find_motifs_external_thread(data, candidates, counts, counter); });
    print_info(timer, threads, candidates, data);
}

void cpu_find_motifs_external_split(std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                                    const SequencesData& data, const SequencesData& split_data) {
    check_sequence_limit(data.count);
    check_sequence_limit(split_data.count);
    check_engine_lengths(data.prefix, data.suffix);
    // The split data is searched by prefix alone, so its suffix is checked as 0.
    check_engine_lengths(split_data.prefix, 0);
    Timer timer("cpu_find_motifs_external_split");
    // Existing counts are input here: a candidate absent from split_data keeps its value, so a
    // vector of the right size is not reset.
    if (counts.size() != candidates.size()) counts.resize(candidates.size(), 0);
    SafeCounter counter(static_cast<uint32_t>(candidates.size()));
    const uint32_t threads = worker_count();
    run_parallel(threads, [&](uint32_t) {
        cpu_find_motifs_external_exclude_thread(data, split_data, candidates, counts, counter);
    });
    print_info(timer, threads, candidates, data);
}

}  // namespace octamotif
