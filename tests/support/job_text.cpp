#include "support/job_text.hpp"

namespace octamotif::test_support {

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

}  // namespace octamotif::test_support
