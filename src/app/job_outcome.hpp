// What the options mode says about a job: the summary on standard output, the lines that say why
// the search stopped and how many shifted copies were skipped (summary, log and report), the
// background as text, the warning for a Markov order the set is too small for, and a UTC time.
// Pure functions; no threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli_options.hpp"
#include "finder/search_outcome.hpp"
#include "motifs/motif_annotation.hpp"
#include "report/motif_sites.hpp"

namespace octamotif {

// The summary: one line, a table of the motifs with p-value, E-value and best known match, then
// `ending`.
void write_summary(std::ostream& out, const std::vector<ReportedMotif>& reported, size_t sequence_count,
                   const std::filesystem::path& report, const MotifAnnotation& annotation,
                   const std::vector<std::string>& ending);
// "search stopped: ..." (with the first pass's reason first when one ran), then, when shifted
// copies were skipped, how many.
std::vector<std::string> ending_lines(const SearchOutcome& outcome, const CliOptions& options);
// The letter frequencies (nucleotide background), the Markov order with its pseudocount, or neutral.
std::string background_text(const CliOptions& options, const std::array<double, kLetterCount>& frequencies);
// For a Markov order with fewer than kMinObservationsPerWord observations per word in a set of
// these lengths: the warning line naming the highest order the set supports; otherwise "".
std::string markov_warning(const CliOptions& options, const std::vector<int32_t>& lengths);
std::string utc_time_text(std::chrono::system_clock::time_point when);

}  // namespace octamotif
