// One job of the options mode: reads each input once and checks it, locks the output directory,
// runs the finder in a private folder inside it with its console lines in log.txt, writes
// init.ini (and params.json for a cache), motifs.meme, sites.tsv and report.html there, and only
// when all are complete moves them over the earlier files. A failed job leaves the directory as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/job_observer.hpp"

#include "app/cli_options.hpp"

namespace octamotif {

// Files a job writes in its output directory (params.json only with a cache); any of them present
// means an earlier job's results. Besides them only the lock file and, while a job runs, its
// private folder.
const std::vector<std::string>& output_file_names();

// Runs the job; the summary goes to summary. Throws UsageError for a command line that cannot run
// (an input path init.ini cannot hold, an input at an output's name, a cache of other settings or a
// FIFO, a directory with earlier results and no --force), std::invalid_argument with the reader's
// message for an unreadable FASTA file, std::runtime_error for what the system refused (a directory
// that cannot be made or written, a directory in use by another job).
void run_options_job(const CliOptions& options, std::ostream& summary, JobObserver& observer = no_observer());

}  // namespace octamotif
