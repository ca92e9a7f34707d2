/*
 * Prints the one-line summary of a counting run, with a rate derived from the elapsed time, the
 * total number of windows and the number of candidates.
 */
#include "engine/cpu_info.hpp"

#include <iostream>

#include "base/timer.hpp"
#include "engine/calc_multi_bounds.hpp"
#include "engine/gmps.hpp"

namespace octamotif {

void print_info(const Timer& timer, uint32_t thread_count, const std::vector<uint32_t>& candidates,
                const SequencesData& data) {
    if (timer.silent) return;
    int32_t windows = 0;
    for (int32_t c : data.hash_counts) windows += c;
    // Complementary data counts each window twice, once per strand, in both the printed total and
    // the rate.
    if (data.complementary) windows *= 2;
    const double seconds = timer.elapsed();
    const double rate = gmps_external(seconds, windows, candidates.size());
    // The hash_length field shows the first entry of hash_counts, or 0 when there is none, because
    // front() on an empty vector is undefined.
    std::cout << "cpu external"
              << ": thread_count: " << thread_count << ", count: " << data.count << ", motifs: " << candidates.size()
              << ", hash_length: " << (data.hash_counts.empty() ? 0 : data.hash_counts.front())
              << ", complementary: " << (data.complementary ? 1 : 0) << ", prefix: " << data.prefix
              << ", suffix: " << data.suffix << ", hashes: " << windows << ", GMPS: " << rate
              << ", time: " << timer.elapsed() << std::endl;
}

}  // namespace octamotif
