// `octamotif compare MOTIFS`: reads any motif file, compares its motifs with the known
// collection and with each other, and writes known.tsv and a small report.html to an output
// directory, each complete or not at all. No threads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/known_options.hpp"

namespace octamotif {

struct CompareOptions {
    std::string motif_file;
    KnownOptions known;
    std::string out_dir = "octamotif_compare";
    bool force = false;
    bool help = false;
};

// Arguments after "compare"; throws UsageError.
CompareOptions parse_compare_options(const std::vector<std::string>& args);
std::string compare_usage_line();
std::string compare_help_text();

// Runs the comparison; a summary (one line, then a motif per line) goes to summary. Throws
// UsageError for an output directory that is not usable, MotifFileError for a bad motif file.
void run_compare_job(const CompareOptions& options, std::ostream& summary);

}  // namespace octamotif
