// Worker count of the counting runs and their summary line.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

class Timer;
struct SequencesData;

// Hardware threads of the platform (1 when it reports none), or the test override.
uint32_t cpu_count();

// Writes the summary line of a counting run to standard output; nothing when `timer` is silent.
void print_info(const Timer& timer, uint32_t thread_count, const std::vector<uint32_t>& candidates,
                const SequencesData& data);

}  // namespace octamotif
