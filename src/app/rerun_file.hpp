// rerun.json, the file of an options-mode folder that runs its job again (`octamotif --rerun
// DIR`): the job's options as a command line with absolute input paths. Also the command line
// as shell text for the report. Reads and writes no file itself.
#pragma once

#include <string>
#include <vector>

#include "app/cli_options.hpp"

namespace octamotif {

inline constexpr const char* kRerunFile = "rerun.json";

// The absolute paths a job reads, in place of the ones typed; empty where the job has none.
struct JobPaths {
    std::string positive;  // the positive FASTA, or the peak file with --peaks
    std::string control;   // the control FASTA, or the peak file with --control-peaks
    std::string cache;
    std::string genome;  // the genome of the peak files
};

// Arguments that parse back to the job's options (output folder, --force and --no-progress
// aside), with the given absolute paths in place of the ones typed.
std::vector<std::string> rerun_arguments(const CliOptions& options, const JobPaths& paths);
std::string rerun_file_text(const std::vector<std::string>& arguments);
// The arguments of a rerun.json text; throws std::invalid_argument naming `file` and what is wrong.
std::vector<std::string> parse_rerun_file(const std::string& text, const std::string& file);
// The command line as one line a POSIX shell reads back to the same words.
std::string shell_command_line(const std::vector<std::string>& words);

}  // namespace octamotif
