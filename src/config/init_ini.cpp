#include "config/init_ini.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace octamotif {

namespace {

constexpr int kIniLineCount = 18;               // positional parameter lines of init.ini
constexpr int32_t kUnlimitedResults = 1000000;  // max_results when line 8 reads 0
constexpr double kPercent = 0.01;               // percent lines are stored as fractions

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading base-10 integer of the line (leading white space and one sign allowed, the rest
// ignored), reduced to its low 32 bits; 0 when the line does not begin with a number.
int32_t read_int(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    uint32_t value = 0;  // arithmetic modulo 2^32 keeps exactly the low 32 bits
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(line[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Leading real number of the line; throws the conversion error "stod" when there is none
// or when it is out of the range of a double.
double read_real(const std::string& line) { return std::stod(line); }

bool read_flag(const std::string& line) { return read_int(line) != 0; }

}  // namespace

std::string get_first_word(const std::string& line) {
    const size_t first = line.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return {};
    const size_t end = line.find_first_of(kWhiteSpace, first);
    return line.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

RunParams read_init_ini(const std::string& file_name) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file_name);
        std::string line;
        while (in && std::getline(in, line))
            if (!line.empty()) lines.push_back(line);
    }
    RunParams params;
    if (static_cast<int>(lines.size()) < kIniLineCount) {
        std::cout << "Ini file should contain exactly " << kIniLineCount << " parameters. " << file_name << lines.size()
                  << std::endl;
        return params;
    }
    params.complementary = read_flag(lines[0]);
    params.min_score = read_real(lines[1]);
    params.max_random_presence = read_real(lines[2]) * kPercent;
    params.min_presence = read_real(lines[3]) * kPercent;
    params.positive_file = get_first_word(lines[4]);
    params.real_frequencies = read_flag(lines[5]);
    params.binomial = read_flag(lines[6]);
    params.max_results = read_int(lines[7]);
    if (params.max_results == 0) params.max_results = kUnlimitedResults;
    params.markov_order = read_int(lines[8]);
    // line 10 (use_old_motifs_file) is deprecated and not read
    params.min_remaining = read_real(lines[10]) * kPercent;
    params.contrast_file = get_first_word(lines[11]);
    params.max_contrast_score = read_real(lines[12]);
    // line 14 (deprecated_value) is not read
    params.bonferroni = read_flag(lines[14]);
    params.results_file = get_first_word(lines[15]);
    params.integer_results = read_flag(lines[16]);
    params.skip_shifted = read_flag(lines[17]);
    return params;
}

namespace {

std::string value_text(double value) {
    std::ostringstream text;
    text << value;  // the notation of the parameter block: nan, inf, 150
    return text.str();
}

void check_real(const std::string& file_name, int line, const char* what, double value) {
    if (!std::isfinite(value))
        throw std::invalid_argument(file_name + " line " + std::to_string(line) + " (" + what +
                                    "): " + value_text(value) + " is not allowed; give a finite number");
}

void check_percent(const std::string& file_name, int line, const char* what, double fraction) {
    const double percent = fraction * 100;
    check_real(file_name, line, what, percent);
    if (percent < 0 || percent > 100)
        throw std::invalid_argument(file_name + " line " + std::to_string(line) + " (" + what +
                                    "): " + value_text(percent) + " is not allowed; give a percentage from 0 to 100");
}

}  // namespace

void check_run_params(const RunParams& p, const std::string& file_name) {
    check_real(file_name, 2, "minimum motif score", p.min_score);
    check_percent(file_name, 3, "maximum random presence, percent", p.max_random_presence);
    check_percent(file_name, 4, "minimum presence, percent", p.min_presence);
    check_percent(file_name, 11, "minimum remaining sequences, percent", p.min_remaining);
    check_real(file_name, 13, "maximum contrast score", p.max_contrast_score);
}

void print_run_params(const RunParams& p, std::ostream& out) {
    out << p.complementary << "\t\tComplementarity. 0 - forward strand. 1 - forward + reverse strand." << std::endl;
    out << p.min_score << "\t\tMinimum motif score" << std::endl;
    out << p.max_random_presence * 100
        << "\t\tMaximum presence of motif for random reasons in the positive set of sequences [0-100]" << std::endl;
    out << p.min_presence * 100 << "\t\tMinimum presence of motif in a positive set of sequences [0-100]" << std::endl;
    out << p.positive_file << "\tFile with positive set of sequences" << std::endl;
    out << p.real_frequencies
        << "\t\t0 - neutral frequencies, 1 - real nucleotide frequencies in the set of sequences [0, 1]" << std::endl;
    out << p.binomial << "\t\tScore type: 0 - chi-squared or 1 - binomial [0, 1]" << std::endl;
    out << p.max_results << "\t\tMaximum number of result motifs. 0 - reveal all significant motifs [0, ]" << std::endl;
    out << p.markov_order
        << "\t\tMarkov chain order (0-Bernulli, 1-dinucleotide, 2-trinucleotide), when using real nucleotide "
           "frequencies [0-3]"
        << std::endl;
    out << p.use_old_motifs_file << "\t\t[deprecated]" << std::endl;
    out << p.min_remaining * 100
        << "\t\tMinimum % of remaining sequences. First run - exclude sequences if motif found. 0 - disable. [0, 100]"
        << std::endl;
    out << p.contrast_file << "\tFile with contrast set of sequences" << std::endl;
    out << p.max_contrast_score << "\t\tMaximum score in a contrast set of sequences" << std::endl;
    out << p.deprecated_value << "\t\t[deprecated]" << std::endl;
    out << p.bonferroni << "\t\tOutput results with Bonferroni correction [0, 1]" << std::endl;
    out << p.results_file << "\t\tResults file" << std::endl;
    out << p.integer_results << "\t\tWrite integer results. 0 - real values, 1 - integer [0, 1]" << std::endl;
    out << p.skip_shifted << "\t\tSkip motifs that coincide with the previous ones with a shift [0, 1]" << std::endl;
    out << std::endl;
}

}  // namespace octamotif
