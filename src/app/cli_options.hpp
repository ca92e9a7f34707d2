// Command-line options of the options mode: parsing with messages that name the option, the
// value and what is allowed; the usage and help texts; the init.ini settings the options stand
// for. No files are touched here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/known_options.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"

namespace octamotif {

inline constexpr const char* kVersion = "0.1.0";
inline constexpr int kUsageStatus = 2;  // exit status of a bad command line
inline constexpr const char* kDefaultOutDir = "octamotif_out";
inline constexpr double kDefaultMaxEValue = 0.05;       // the stop of the options mode unless --min-score is given
inline constexpr const char* kStandardInputName = "-";  // an input read from standard input

struct CliOptions {
    enum class Mode { run, rerun, help, version };
    Mode mode = Mode::run;
    std::vector<std::string> arguments;  // the command line as given (argv[1..])
    std::string rerun_dir;               // --rerun DIR: the folder whose rerun.json is run again
    std::string positive_file;           // as given, relative to the caller's working directory; "-": standard input
    std::string control_file;            // empty: no control set
    std::string peaks_file;              // positive peaks (instead of positive_file), in genome_file
    std::string control_peaks_file;      // control peaks (instead of control_file), in genome_file
    std::string genome_file;
    int64_t width = 200;          // window around each summit; 0: the peaks as they are
    bool mask_lowercase = false;  // lower-case letters are left out of the search
    double max_control_score = 0.0;
    bool complementary = true;
    double min_score = 0.0;  // above 0: --min-score; 0: the score of max_evalue
    double max_evalue = kDefaultMaxEValue;
    double max_random_presence = 30.0;  // percent
    double min_presence = 0.0;          // percent
    bool real_frequencies = true;
    int32_t markov_order = 0;
    bool binomial = true;
    bool fisher = false;  // --score fisher: the discriminative search; binomial stays set
    uint64_t seed = kDefaultShuffleSeed;
    int32_t shuffle_order = kDefaultShuffleOrder;
    int32_t shuffle_copies = kDefaultShuffleCopies;
    int32_t max_motifs = 10;  // 0: no limit
    double first_pass = 0.0;  // percent of sequences that must remain; 0: no first pass
    bool bonferroni = false;
    bool skip_shifted = true;
    std::string cache_file;  // empty: no candidate cache
    uint32_t threads = 0;    // workers of each parallel step; 0: one per core the process may run on
    std::string out_dir = kDefaultOutDir;
    bool force = false;
    bool progress = true;
    KnownOptions known;                                      // --known, --min-overlap, --dist
    std::vector<MotifFormat> formats = {MotifFormat::meme};  // motif files written
};

// Options of argv[1..]; throws UsageError.
CliOptions parse_cli_options(const std::vector<std::string>& args);
// The score the search stops below: --min-score, or the score whose E-value is --max-evalue.
double stop_score(const CliOptions& options);
std::string usage_line();
std::string help_text();

// The init.ini settings the options stand for, with the given (absolute) input paths; the
// percentages stay as given (see write_init_ini and to_run_params).
IniSettings ini_settings(const CliOptions& options, const std::string& positive_path, const std::string& control_path);
// The job file keys of the discriminative search, for the job file that reproduces the job.
DiscriminativeParams discriminative_params(const CliOptions& options);

}  // namespace octamotif
