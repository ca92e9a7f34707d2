/*
 * Joins lists into input texts and takes printed text apart again, for checks on what a program
 * reads and writes.
 */
#include "support/job_text.hpp"

#include <cstdlib>
#include <sstream>

namespace octamotif::test_support {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no empty line, but inner ones stay: "a\n\nb\n" gives "a", "", "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    // Empty fields between tabs are kept, but "a\t" gives only "a" and an empty line gives none.
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

std::string ini_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string fasta_text(const std::vector<std::string>& sequences) {
    std::string text;
    for (size_t i = 0; i < sequences.size(); ++i) text += ">s" + std::to_string(i + 1) + "\n" + sequences[i] + "\n";
    return text;
}

bool is_timer_line(const std::string& out, const std::string& label) {
    const std::string head = "TIMER: " + label, tail = "s. \n";
    // Requiring more than head and tail together leaves at least one character for the number.
    if (out.size() <= head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
        out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = out.substr(head.size(), out.size() - head.size() - tail.size());
    // Keeps out forms that strtod would accept, such as "inf", "nan" or leading spaces.
    if (number.find_first_not_of("0123456789.e+-") != std::string::npos || number[0] == '-') return false;
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    // strtod must use up the whole text: "0.25" passes, "1.2.3" stops early and fails.
    return *end == '\0';
}

}  // namespace octamotif::test_support
