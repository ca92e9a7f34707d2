// Run parameters: the 18 positional lines of init.ini, their reader, their writer and the
// parameter block printed at start.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

namespace octamotif {

inline constexpr const char* kInitIniName = "init.ini";
inline constexpr const char* kWhiteSpace = " \t\n\v\f\r";  // ends a word of init.ini

// The run parameters of one job, as init.ini gives them: one value per line, in this order, the
// first word of each line read. A missing file or line leaves the default. Copied by value into
// the finder. The comment of each field starts with its init.ini line.
struct RunParams {
    bool complementary = true;         // 1: count both strands (0: the forward strand only)
    double min_score = 100.0;          // 2: the search stops when the best score falls below this
    double max_random_presence = 0.3;  // 3 (percent, kept as a fraction): chance presence that bounds generation
    double min_presence = 0.0;         // 4 (percent, kept as a fraction): least presence in the positive set
    std::string positive_file;         // 5: FASTA file of the positive set
    bool real_frequencies = false;     // 6: background from the set's own frequencies (0: neutral)
    bool binomial = true;              // 7: binomial score (0: chi-squared)
    int32_t max_results = 10000000;    // 8: most motifs reported
    int32_t markov_order = 0;          // 9: Markov order of a real-frequency background (0: per nucleotide)
    bool use_old_motifs_file = false;  // 10: not read; always false
    double min_remaining = 0.0;        // 11 (percent, kept as a fraction): first pass while this share remains
    std::string contrast_file;         // 12: FASTA file of the contrast set (empty: none)
    double max_contrast_score = 0.0;   // 13: highest score a motif may reach in the contrast set
    double deprecated_value = 0.0;     // 14: not read; always 0
    bool bonferroni = false;           // 15: scores carry the Bonferroni correction
    std::string results_file;          // 16: results file name, read and shown only
    bool integer_results = true;       // 17: read and shown only (both results files are always written)
    bool skip_shifted = false;         // 18: skip motifs that are a found motif shifted by one position
};

// The settings of one job as init.ini holds them: the percent lines in percent, as they were
// given, so that the written text reads back to exactly the fractions of to_run_params.
struct IniSettings {
    bool complementary = true;
    double min_score = 100.0;
    double max_random_presence = 30.0;  // percent
    double min_presence = 0.0;          // percent
    std::string positive_file;          // must not be empty
    bool real_frequencies = false;
    bool binomial = true;
    int32_t max_results = 0;  // 0: no limit
    int32_t markov_order = 0;
    double min_remaining = 0.0;  // percent; 0: no first pass
    std::string contrast_file;   // empty: none
    double max_contrast_score = 0.0;
    bool bonferroni = false;
    std::string results_file;  // must not be empty
    bool integer_results = true;
    bool skip_shifted = false;
};

// The 18 init.ini lines of the settings, each followed by a comment. Real numbers are written so
// that reading them back gives the same double. Throws std::invalid_argument for a file name the
// file cannot hold (empty, or with white space in it).
std::string write_init_ini(const IniSettings& settings);
// The run parameters read_init_ini gives for the text of write_init_ini.
RunParams to_run_params(const IniSettings& settings);
// A real number written so that reading it back gives the same double (shortest such text).
std::string exact_number(double value);

// Never fails for a missing or short file (defaults and a message); throws
// std::invalid_argument("stod") or std::out_of_range("stod") for a real-valued line without a number.
RunParams read_init_ini(const std::string& file_name);
// Refuses a record the job cannot run on: not-a-number or an infinite value on a real-valued line
// (2, 3, 4, 11, 13), or a percentage outside 0..100 (lines 3, 4, 11). Throws std::invalid_argument
// naming the file, the line, the value and what is allowed.
void check_run_params(const RunParams& params, const std::string& file_name);
void print_run_params(const RunParams& params, std::ostream& out = std::cout);
std::string get_first_word(const std::string& line);

}  // namespace octamotif
