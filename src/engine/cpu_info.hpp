// Summary line of a counting run.
#pragma once

#include <cstdint>
#include <vector>

namespace octamotif {

class Timer;
struct SequencesData;

// Writes the summary line of a counting run to standard output; nothing when `timer` is silent.
void print_info(const Timer& timer, uint32_t thread_count, const std::vector<uint32_t>& candidates,
                const SequencesData& data);

}  // namespace octamotif
