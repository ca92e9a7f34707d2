// One job of the options mode: checks the inputs (warning about names, empty and short records)
// and the output directory, writes the directory's rerun.json and init.ini (and params.json for a
// cache), runs the finder there with its console lines in log.txt, then writes motifs.meme,
// sites.tsv and report.html, each complete or not at all. `--rerun DIR` runs DIR's rerun.json.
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

// Runs the job (of options, or of the rerun.json of options.rerun_dir); the summary goes to
// summary, input warnings to standard error. Throws UsageError for a command line that cannot run
// (an input at an output's name, a cache of other settings or a FIFO, a directory with earlier
// results and no --force), std::invalid_argument with the reader's message for an unreadable FASTA
// file or naming the rerun.json that cannot be run, std::runtime_error for what the system refused
// (a directory that cannot be made or written, a directory in use by another job).
void run_options_job(const CliOptions& options, std::ostream& summary, JobObserver& observer = no_observer());

}  // namespace octamotif
