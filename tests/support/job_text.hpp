// Test support: the texts of job input files (init.ini lines, FASTA records, callback scripts)
// and the lines the program prints: the parameter block of a record of defaults, a timer line,
// output text split into lines and tab-separated fields.
#pragma once

#include <string>
#include <vector>

namespace octamotif::test_support {

// init.ini text from the given raw lines, in order: for files the writer would refuse to write
// (short, malformed); a file of settings comes from write_init_ini.
std::string ini_text(const std::vector<std::string>& lines);

// Records named s1, s2, ... holding the sequences in order.
std::string fasta_text(const std::vector<std::string>& sequences);

// A callback script that appends its name and arguments, '|'-separated, to calls.log.
inline constexpr const char* kLoggingScript =
    "#!/bin/sh\nprintf '%s' \"$(basename \"$0\" .sh)\" >> calls.log\n"
    "for a in \"$@\"; do printf '|%s' \"$a\" >> calls.log; done\necho >> calls.log\n";

// Whether `out` is one "TIMER: " line of the label: "TIMER: " + label + a non-negative number as
// a stream writes it + "s. \n".
bool is_timer_line(const std::string& out, const std::string& label);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The tab-separated fields of one line.
std::vector<std::string> split_tabs(const std::string& line);

// Readers of the output files outside this program: Debian's python3, which sees
// python3-biopython, and headless chromium.
inline constexpr const char* kSystemPython = "/usr/bin/python3";
inline constexpr const char* kChromium = "/usr/bin/chromium";

// The parameter block printed for a record of defaults.
inline constexpr char kDefaultBlock[] =
    "1\t\tComplementarity. 0 - forward strand. 1 - forward + reverse strand.\n"
    "100\t\tMinimum motif score\n"
    "30\t\tMaximum presence of motif for random reasons in the positive set of sequences [0-100]\n"
    "0\t\tMinimum presence of motif in a positive set of sequences [0-100]\n"
    "\tFile with positive set of sequences\n"
    "0\t\t0 - neutral frequencies, 1 - real nucleotide frequencies in the set of sequences [0, 1]\n"
    "1\t\tScore type: 0 - chi-squared or 1 - binomial [0, 1]\n"
    "10000000\t\tMaximum number of result motifs. 0 - reveal all significant motifs [0, ]\n"
    "0\t\tMarkov chain order (0-Bernulli, 1-dinucleotide, 2-trinucleotide), when using real nucleotide "
    "frequencies [0-3]\n"
    "0\t\t[deprecated]\n"
    "0\t\tMinimum % of remaining sequences. First run - exclude sequences if motif found. 0 - disable. [0, 100]\n"
    "\tFile with contrast set of sequences\n"
    "0\t\tMaximum score in a contrast set of sequences\n"
    "0\t\t[deprecated]\n"
    "0\t\tOutput results with Bonferroni correction [0, 1]\n"
    "\t\tResults file\n"
    "1\t\tWrite integer results. 0 - real values, 1 - integer [0, 1]\n"
    "0\t\tSkip motifs that coincide with the previous ones with a shift [0, 1]\n"
    "\n";

}  // namespace octamotif::test_support
