/*
 * Converts between the positional text of init.ini and run parameter records, in both directions.
 * Reading drops empty lines first, so a value is known only by its place among the remaining
 * lines, and the line numbers in error messages count the same way. Percentages become fractions
 * on reading and in to_run_params, and are multiplied back by 100 for checking and printing.
 * Reading does not judge ranges: a caller has to pass the record to check_run_params to have an
 * infinite value or 150 percent refused.
 */
#include "config/init_ini.hpp"

#include <charconv>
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
    // The index moves past either sign, but only '-' sets the flag. A second sign ends the number
    // before any digit, so "+-5" gives 0.
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    uint32_t value = 0;  // arithmetic modulo 2^32 keeps exactly the low 32 bits
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(line[i] - '0');
    // Negation stays unsigned, so it wraps instead of overflowing: "-1" becomes 4294967295 here
    // and -1 after the cast.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// Leading real number of the line; throws the conversion error "stod" when there is none
// or when it is out of the range of a double.
double read_real(const std::string& line) { return std::stod(line); }

// Any non-zero number counts as true, such as 2 or -1, while a word such as "true" has no leading
// digits and reads as false.
bool read_flag(const std::string& line) { return read_int(line) != 0; }

}  // namespace

std::string get_first_word(const std::string& line) {
    const size_t first = line.find_first_not_of(kWhiteSpace);
    // A line of white space gives an empty name; this is how a blank contrast line comes to mean
    // no contrast set.
    if (first == std::string::npos) return {};
    const size_t end = line.find_first_of(kWhiteSpace, first);
    // With "set.fa\t\t5. positive set" the word ends at the first tab and gives "set.fa"; without
    // any white space after it, the word runs to the end of the line.
    return line.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

RunParams read_init_ini(const std::string& file_name) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file_name);
        std::string line;
        // A file that did not open fails the first test and leaves the list empty, so it is
        // handled below as a file with 0 lines. A line holding just a blank is not empty and keeps
        // its place.
        while (in && std::getline(in, line))
            if (!line.empty()) lines.push_back(line);
    }
    RunParams params;
    // All or nothing: with 17 lines even the values that are present are ignored and every field
    // keeps its default. Lines after the 18th are ignored. Past this check, the indexes 0 to 17
    // used below are valid.
    if (static_cast<int>(lines.size()) < kIniLineCount) {
        std::cout << "Ini file should contain exactly " << kIniLineCount << " parameters. " << file_name << lines.size()
                  << std::endl;
        return params;
    }
    params.complementary = read_flag(lines[0]);
    // An exception from a real-valued line leaves the function before the record is returned, so
    // callers never get a half-filled one. The texts "nan" and "inf" do convert and are left for
    // check_run_params.
    params.min_score = read_real(lines[1]);
    params.max_random_presence = read_real(lines[2]) * kPercent;
    params.min_presence = read_real(lines[3]) * kPercent;
    params.positive_file = get_first_word(lines[4]);
    params.real_frequencies = read_flag(lines[5]);
    params.binomial = read_flag(lines[6]);
    params.max_results = read_int(lines[7]);
    // A line without a leading number also reads as 0 and so lifts the limit to 1000000. Negative
    // numbers are kept as read.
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

std::string exact_number(double value) {
    char text[64];
    // Without a format argument to_chars picks the shortest text that reads back to the same
    // double, 0.1 as "0.1", which fits well within 64 characters. The to_string fallback would
    // keep six decimals only.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string write_init_ini(const IniSettings& s) {
    if (s.positive_file.empty()) throw std::invalid_argument("init.ini needs a positive file name");
    if (s.results_file.empty()) throw std::invalid_argument("init.ini needs a results file name");
    // The reader takes just the first word of a name line, so "my set.fa" would come back as "my".
    // An empty contrast name passes this test and is handled when its line is written.
    for (const std::string* name : {&s.positive_file, &s.contrast_file, &s.results_file})
        if (name->find_first_of(kWhiteSpace) != std::string::npos)
            throw std::invalid_argument("init.ini cannot hold the file name '" + *name + "': it contains white space");
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    std::string text;
    // Each call appends one line, and the order of the calls is the file format: moving or
    // dropping one changes the meaning of every value after it. The tabs end the value, so the
    // reader stops before the comment.
    const auto line = [&text](const std::string& value, const char* comment) {
        text += value;
        if (comment[0] != '\0') text += std::string("\t\t") + comment;
        text += "\n";
    };
    line(flag(s.complementary), "1. both strands (1) or forward strand only (0)");
    line(exact_number(s.min_score), "2. minimum motif score");
    // Percentages are written as given; going through the fraction and back could change the last
    // digits.
    line(exact_number(s.max_random_presence), "3. maximum presence by chance, percent");
    line(exact_number(s.min_presence), "4. minimum presence, percent");
    line(s.positive_file, "5. positive set");
    line(flag(s.real_frequencies), "6. frequencies of the set (1) or neutral (0)");
    line(flag(s.binomial), "7. score: binomial (1) or chi-squared (0)");
    line(std::to_string(s.max_results), "8. maximum number of motifs (0: no limit)");
    line(std::to_string(s.markov_order), "9. Markov order of the background (0: per nucleotide)");
    // The 0 is a placeholder that keeps the following values in their positions.
    line("0", "10. not read");
    line(exact_number(s.min_remaining), "11. first pass: minimum percent of remaining sequences (0: none)");
    // An empty line would not count, and a comment would be read as the name: no contrast set is
    // a line holding a blank only.
    line(s.contrast_file.empty() ? " " : s.contrast_file, s.contrast_file.empty() ? "" : "12. contrast set");
    line(exact_number(s.max_contrast_score), "13. maximum score in the contrast set");
    line("0", "14. not read");
    line(flag(s.bonferroni), "15. Bonferroni correction");
    line(s.results_file, "16. results file (shown only)");
    line(flag(s.integer_results), "17. integer results (shown only)");
    line(flag(s.skip_shifted), "18. skip motifs that are earlier ones shifted by one position");
    return text;
}

RunParams to_run_params(const IniSettings& s) {
    RunParams params;
    params.complementary = s.complementary;
    params.min_score = s.min_score;
    // The reader multiplies the same double by the same constant, so both routes give identical
    // fractions. Changing the scaling in one place requires the same change in the other.
    params.max_random_presence = s.max_random_presence * kPercent;
    params.min_presence = s.min_presence * kPercent;
    params.positive_file = s.positive_file;
    params.real_frequencies = s.real_frequencies;
    params.binomial = s.binomial;
    // Repeats the reader's treatment of 0, so that a job set up directly and one read from the
    // written file have the same limit.
    params.max_results = s.max_results == 0 ? kUnlimitedResults : s.max_results;
    params.markov_order = s.markov_order;
    params.min_remaining = s.min_remaining * kPercent;
    params.contrast_file = s.contrast_file;
    params.max_contrast_score = s.max_contrast_score;
    params.bonferroni = s.bonferroni;
    params.results_file = s.results_file;
    params.integer_results = s.integer_results;
    params.skip_shifted = s.skip_shifted;
    return params;
}

namespace {

std::string value_text(double value) {
    std::ostringstream text;
    // Default stream formatting keeps six significant digits, whereas std::to_string would show
    // 150 as 150.000000.
    text << value;  // the notation of the parameter block: nan, inf, 150
    return text.str();
}

void check_real(const std::string& file_name, int line, const char* what, double value) {
    // False for not-a-number and for both infinities, so one test covers all three.
    if (!std::isfinite(value))
        throw std::invalid_argument(file_name + " line " + std::to_string(line) + " (" + what +
                                    "): " + value_text(value) + " is not allowed; give a finite number");
}

void check_percent(const std::string& file_name, int line, const char* what, double fraction) {
    // The record holds a fraction, but the message should show the number the user knows: a stored
    // 1.5 is reported as 150.
    const double percent = fraction * 100;
    // Has to come before the range test: not-a-number compares false with both 0 and 100 and would
    // pass it.
    check_real(file_name, line, what, percent);
    if (percent < 0 || percent > 100)
        throw std::invalid_argument(file_name + " line " + std::to_string(line) + " (" + what +
                                    "): " + value_text(percent) + " is not allowed; give a percentage from 0 to 100");
}

}  // namespace

// The first bad value throws, so one call reports one problem, the lowest line number first. The
// file name is used for the message only.
void check_run_params(const RunParams& p, const std::string& file_name) {
    check_real(file_name, 2, "minimum motif score", p.min_score);
    check_percent(file_name, 3, "maximum random presence, percent", p.max_random_presence);
    check_percent(file_name, 4, "minimum presence, percent", p.min_presence);
    check_percent(file_name, 11, "minimum remaining sequences, percent", p.min_remaining);
    check_real(file_name, 13, "maximum contrast score", p.max_contrast_score);
}

// Prints the values in init.ini's line order, deprecated positions included, and closes with an
// empty line. Fractions are shown as percentages again.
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
    // Shows the stored limit, so a 0 in init.ini appears here as 1000000.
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
