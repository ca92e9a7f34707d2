// Run parameters: the 18 positional lines of init.ini, their reader and the parameter block
// printed at start.
#pragma once

#include <cstdint>
#include <string>

namespace octamotif {

inline constexpr const char* _default_ini_filename = "init.ini";

struct MivoCudaParams {
    bool complementary = true;
    double min_score = 100.0;
    double max_random_presence = 0.3;  // fraction
    double min_presence = 0.0;         // fraction
    std::string positive_file;
    bool real_frequencies = false;
    bool binomial = true;
    int32_t max_results = 10000000;
    int32_t markov_order = 0;
    bool use_old_motifs_file = false;
    double min_remaining = 0.0;  // fraction
    std::string contrast_file;
    double max_contrast_score = 0.0;
    double deprecated_value = 0.0;
    bool bonferroni = false;
    std::string results_file;
    bool integer_results = true;
    bool skip_shifted = false;
};

// Never fails for a missing or short file (defaults and a message); throws
// std::invalid_argument("stod") or std::out_of_range("stod") for a real-valued line without a number.
MivoCudaParams read_ini_file(const std::string& file_name);
// Refuses a record the job cannot run on: not-a-number or an infinite value on a real-valued line
// (2, 3, 4, 11, 13), or a percentage outside 0..100 (lines 3, 4, 11). Throws std::invalid_argument
// naming the file, the line, the value and what is allowed.
void check_mivo_cuda_params(const MivoCudaParams& params, const std::string& file_name);
void print_mivo_cuda_params(const MivoCudaParams& params);
std::string get_first_word(const std::string& line);

}  // namespace octamotif
