/*
 * Turns a finished run's sizes and elapsed time into one line of text on standard output. The
 * printing function adds up the window counts and hands them with the candidate count to the rate
 * function; a silent timer ends it before any of that work.
 */
#include "engine/counting_summary.hpp"

#include <iostream>

#include "base/timer.hpp"
#include "engine/prepared_set.hpp"

namespace octamotif {

double billions_of_tests_per_second(double seconds, double windows, double motifs) {
    // A million windows against 1,000 motifs in 2 seconds gives 0.5.
    return windows * 1e-9 * motifs / seconds;
}

void print_counting_summary(const Timer& timer, uint32_t thread_count, const std::vector<uint32_t>& candidates,
                            const PreparedSet& data) {
    if (timer.silent) return;
    int32_t windows = 0;
    for (int32_t c : data.window_counts) windows += c;
    // The doubled total goes into both the printed hashes and the rate.
    if (data.complementary) windows *= 2;
    const double seconds = timer.elapsed();
    const double rate = billions_of_tests_per_second(seconds, windows, candidates.size());
    std::cout << "cpu external"
              << ": thread_count: " << thread_count << ", count: " << data.count << ", motifs: " << candidates.size()
              << ", hash_length: " << (data.window_counts.empty() ? 0 : data.window_counts.front())
              << ", complementary: " << (data.complementary ? 1 : 0) << ", prefix: " << data.prefix
              << ", suffix: " << data.suffix << ", hashes: " << windows << ", GMPS: " << rate
              << ", time: " << timer.elapsed() << std::endl;
}

}  // namespace octamotif
