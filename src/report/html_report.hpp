// The job's report as one self-contained HTML page: a header with what ran (version, command
// line, times, background, why the search stopped, input warnings, links to the folder's other
// files), the settings and the set's size, then a row per reported motif with its sequence logos
// (inline SVG, bits), presence against chance, score, p-value, E-value, number of sites and where
// the sites lie along the sequences.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/motif_sites.hpp"

namespace octamotif {

struct ReportPage {
    std::string positive_file;                                  // as the user named it
    std::vector<std::pair<std::string, std::string>> settings;  // label, value
    uint32_t sequence_count = 0;
    uint64_t nucleotide_count = 0;
    std::vector<std::string> known_cells;  // HTML per motif for a "Known motifs" column; none: no column
    std::string footer_html;               // after the closing note (the collection's citation)
    // What ran; an empty text leaves its line out.
    std::string version;
    std::string command_line;
    std::string start_time;  // UTC
    std::string run_time;
    std::string background;   // the letter frequencies, or the Markov order
    std::string stop_reason;  // why the search stopped
    size_t skipped_shifted = 0;
    std::vector<std::string> warnings;                       // input warnings, one line each
    std::vector<std::pair<std::string, std::string>> files;  // the folder's other files: name, what it holds
};

// Sequence logo of the site counts in bits (letter height = frequency x information content),
// largest letter on top; of the reverse complement when reverse is set. Class "logo".
std::string logo_svg(const LetterCounts& letters, bool reverse);
// Logo of probability columns drawn from slot first_slot of a row of slots columns, each
// column_width px wide and height px for 2 bits; no axis. Class "matchlogo".
std::string columns_logo_svg(const std::vector<std::array<double, kLetterCount>>& columns, size_t first_slot,
                             size_t slots, double column_width, double height);
// Where the sites' centres lie along their sequences, in 20 bins from 5' to 3'. Class "positions".
std::string positions_svg(const std::vector<MotifSite>& sites, const std::vector<int32_t>& lengths);
// Text with &, <, >, " and ' replaced by entities.
std::string html_escape(const std::string& text);

std::string report_html(const ReportPage& page, const std::vector<ReportedMotif>& motifs,
                        const std::vector<int32_t>& lengths);

}  // namespace octamotif
