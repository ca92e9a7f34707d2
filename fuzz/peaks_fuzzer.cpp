// Fuzzes the peak file reader: any input either reads into peaks whose coordinates hold
// together or fails with std::invalid_argument.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "fuzz_input.hpp"
#include "input/peaks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    std::vector<Peak> peaks;
    try {
        peaks = read_peaks(fuzzing::scratch().hold(data, size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    uint64_t previous_line = 0;
    for (const Peak& peak : peaks) {
        if (peak.chrom.empty() || peak.start < 0 || peak.start > peak.end) std::abort();
        if (peak.strand != '+' && peak.strand != '-' && peak.strand != '.') std::abort();
        if (peak.summit != kNoSummit && (peak.summit < 0 || peak.summit > peak.end - peak.start)) std::abort();
        if (peak.line <= previous_line) std::abort();
        previous_line = peak.line;
    }
    return 0;
}
