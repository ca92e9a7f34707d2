// One job of the options mode: checks the inputs and the output directory, writes the
// directory's init.ini (and params.json for a cache), runs the finder there with its console
// lines in log.txt, then writes motifs.meme, sites.tsv and report.html, each complete or not at all.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/job_observer.hpp"

#include "app/cli_options.hpp"

namespace octamotif {

// Files of a job's output directory; any of them present means an earlier job's results.
const std::vector<std::string>& output_file_names();

// Runs the job; the summary goes to summary. Throws UsageError for an input path init.ini
// cannot hold or an output directory that is not usable, std::invalid_argument with the
// reader's message for an unreadable FASTA file.
void run_options_job(const CliOptions& options, std::ostream& summary, JobObserver& observer = no_observer());

}  // namespace octamotif
