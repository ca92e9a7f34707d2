// Summary line of a counting run (printed only by a timer that is not silent): set sizes, lengths
// and the throughput in billions of window-motif tests per second.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

class Timer;
struct PreparedSet;

// windows x 1e-9 x motifs / seconds, multiplied in that order.
double billions_of_tests_per_second(double seconds, double windows, double motifs);

// Writes the summary line of a counting run to standard output; nothing when `timer` is silent.
void print_counting_summary(const Timer& timer, uint32_t thread_count, const std::vector<uint32_t>& candidates,
                            const PreparedSet& data);

}  // namespace octamotif
