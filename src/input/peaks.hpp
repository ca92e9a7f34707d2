// Peaks of a BED file: BED3 and wider, BED6 with a strand, narrowPeak with a summit; plain,
// gzip or bgzip, or standard input for "-". Errors are one line naming the file, the line and
// the fix. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace octamotif {

inline constexpr int64_t kNoSummit = -1;  // narrowPeak's column 10 when the caller gave no summit

struct Peak {
    std::string chrom;
    int64_t start = 0;           // 0-based, as in BED
    int64_t end = 0;             // exclusive
    char strand = '.';           // '+', '-' or '.' (column 6; '.' when absent)
    int64_t summit = kNoSummit;  // offset of the summit from start (narrowPeak column 10)
    uint64_t line = 0;           // line of the file, for messages
};

// One BED line (already known not to be a comment, track or browser line) of file at line.
// Throws std::invalid_argument "<file> line <n>: ..." for a malformed line.
Peak parse_peak_line(std::string_view text, const std::string& file, uint64_t line);

// Every peak of the file in file order; comment ('#'), "track", "browser" and blank lines are
// skipped. Throws std::invalid_argument for an unreadable file or a malformed line.
std::vector<Peak> read_peaks(const std::string& path);

}  // namespace octamotif
