/*
 * Turns a BED or narrowPeak file into a list of peaks. read_peaks takes the file line by line,
 * skips blank lines, comments and browser headers, and hands the rest to parse_peak_line, which
 * splits the columns and checks each value before storing it. The first bad line throws with the
 * file and line number, so a returned list holds only peaks that passed these checks.
 */
#include "input/peaks.hpp"

#include <charconv>
#include <stdexcept>

#include "input/text_lines.hpp"

namespace octamotif {

namespace {

constexpr size_t kStrandColumn = 5;        // 0-based column of the strand (BED6)
constexpr size_t kSummitColumn = 9;        // 0-based column of the summit offset (narrowPeak)
constexpr size_t kNarrowPeakColumns = 10;  // BED6+4; BED12's column 10 is a block count instead
constexpr size_t kShownFieldLength = 40;   // a field longer than this is cut in messages

// Keeps empty fields, so column numbers stay true: "a\t\tb" gives three fields and a trailing tab
// adds an empty last one. The views point into text, which must outlive them.
std::vector<std::string_view> split_tabs(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t begin = 0;
    for (;;) {
        const size_t tab = text.find('\t', begin);
        fields.push_back(text.substr(begin, tab == std::string_view::npos ? std::string_view::npos : tab - begin));
        if (tab == std::string_view::npos) break;
        begin = tab + 1;
    }
    return fields;
}

std::string shown_field(std::string_view field) {
    if (field.size() <= kShownFieldLength) return "'" + std::string(field) + "'";
    return "'" + std::string(field.substr(0, kShownFieldLength)) + "...'";
}

// The whole field must be digits with an optional minus: "12x", "1.5", "+5", " 5" and numbers too
// large for int64_t all fail. Negative values pass, so callers check the range themselves.
bool whole_number(std::string_view field, int64_t& value) {
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    return ec == std::errc() && ptr == end && !field.empty();
}

}  // namespace

Peak parse_peak_line(std::string_view text, const std::string& file, uint64_t line) {
    const std::string where = file + " line " + std::to_string(line) + ": ";
    // Windows line ends leave a '\r' on the last column, which would make the end of a
    // three-column line fail as a number.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::vector<std::string_view> fields = split_tabs(text);
    if (fields.size() < 3) {
        const bool spaces = text.find(' ') != std::string_view::npos;
        throw std::invalid_argument(where + "a BED line needs at least 3 tab-separated columns (chrom, start, end), " +
                                    "this one has " + std::to_string(fields.size()) +
                                    (spaces ? "; separate the columns with tabs, not spaces" : "; is it a BED file?"));
    }
    Peak peak;
    // Kept so that a later error, such as a chromosome the genome lacks, can still name the line.
    peak.line = line;
    if (fields[0].empty()) throw std::invalid_argument(where + "the chromosome (column 1) is empty");
    peak.chrom = std::string(fields[0]);
    if (!whole_number(fields[1], peak.start) || peak.start < 0)
        throw std::invalid_argument(where + "start (column 2) " + shown_field(fields[1]) +
                                    " is not a whole number of 0 or more");
    if (!whole_number(fields[2], peak.end) || peak.end < 0)
        throw std::invalid_argument(where + "end (column 3) " + shown_field(fields[2]) +
                                    " is not a whole number of 0 or more");
    // Equal start and end are accepted; such a peak has length 0.
    if (peak.start > peak.end)
        throw std::invalid_argument(where + "start " + std::to_string(peak.start) + " is after end " +
                                    std::to_string(peak.end) + "; BED gives start, then end");
    if (fields.size() > kStrandColumn) {
        const std::string_view strand = fields[kStrandColumn];
        if (strand != "+" && strand != "-" && strand != ".")
            throw std::invalid_argument(where + "strand (column 6) " + shown_field(strand) + " is not +, - or .");
        peak.strand = strand[0];
    }
    // Tests for exactly ten columns, not at least ten, so other wider layouts keep the peak
    // without a summit.
    if (fields.size() == kNarrowPeakColumns) {
        int64_t summit = 0;
        if (!whole_number(fields[kSummitColumn], summit) || summit < kNoSummit)
            throw std::invalid_argument(where + "summit (narrowPeak column 10) " + shown_field(fields[kSummitColumn]) +
                                        " is not a whole number of 0 or more, or -1 for none");
        // The offset counts from the start: a peak 100-300 holds 200 nucleotides, so an offset of
        // 250 is refused. The marker for no summit is exempt.
        if (summit != kNoSummit && summit > peak.end - peak.start)
            throw std::invalid_argument(where + "summit offset " + std::to_string(summit) +
                                        " lies past the peak's end (the peak holds " +
                                        std::to_string(peak.end - peak.start) + " nucleotides)");
        peak.summit = summit;
    }
    return peak;
}

std::vector<Peak> read_peaks(const std::string& path) {
    TextLines in(path);
    std::vector<Peak> peaks;
    std::string line;
    // Read in pieces: a peak line is short, and an endless one (a device, a binary file) fails at once.
    while (in.next_piece(line)) {
        if (!in.piece_ends_line())
            throw std::invalid_argument(in.shown() + " line " + std::to_string(in.line_number()) + ": longer than " +
                                        std::to_string(kLinePieceChars) +
                                        " characters, which no peak line is; is it a BED or narrowPeak file?");
        const size_t first = line.find_first_not_of(" \t\r");
        // Spaces before '#' are allowed, while the track and browser words below must begin the
        // line.
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string_view text(line);
        // rfind with position 0 looks only at the start of the line, making it a prefix test.
        if (text.rfind("track", 0) == 0 || text.rfind("browser", 0) == 0) continue;
        // The view refers to line, which the next read overwrites; the peak keeps its own copy of
        // the chromosome name.
        peaks.push_back(parse_peak_line(text, in.shown(), in.line_number()));
    }
    return peaks;
}

}  // namespace octamotif
