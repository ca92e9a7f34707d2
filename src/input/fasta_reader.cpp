#include "input/fasta_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "codes/conversions.hpp"

namespace octamotif {

namespace {

constexpr const char* kBlank = " \t\n\r\f\v";

// A header is a line beginning with '>' whose rest holds no line terminator: the header pattern
// ">.*" lets '.' match anything but '\n' and '\r', so a carriage return inside a header line
// makes it invalid.
bool is_header(const std::string& trimmed) {
    return !trimmed.empty() && trimmed[0] == '>' && trimmed.find_first_of("\r\n") == std::string::npos;
}

bool is_sequence_line(const std::string& trimmed) {
    if (trimmed.empty()) return false;
    for (const char c : trimmed) {
        switch (c) {
            case 'A':
            case 'C':
            case 'G':
            case 'T':
            case 'a':
            case 'c':
            case 'g':
            case 't': break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

std::string trim(const std::string& line) {
    const size_t first = line.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    const size_t last = line.find_last_not_of(kBlank);
    return line.substr(first, last - first + 1);
}

std::vector<FastaRecord> read_fasta_records(const std::string& path) {
    std::vector<FastaRecord> result;
    if (path.empty()) return result;
    std::ifstream in(path);
    if (!in.is_open()) throw std::invalid_argument("Cannot open input file: " + path);
    // A directory opens like a file on Linux and then fails at the first read; name it plainly.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw std::invalid_argument("Cannot open input file: " + path + ": it is a directory, not a FASTA file");
    std::string line, name;
    std::string current;
    uint64_t line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        const std::string trimmed = trim(line);
        if (trimmed.empty()) continue;
        if (is_header(trimmed)) {
            if (!current.empty()) result.push_back(FastaRecord{std::move(name), std::move(current)});
            current.clear();
            const std::string text = trim(trimmed.substr(1));
            name = text.substr(0, text.find_first_of(kBlank));
        } else if (is_sequence_line(trimmed)) {
            current += trimmed;
        } else {
            // A file whose only line holds carriage returns inside it has CR-only line ends.
            if (line_number == 1 && in.eof() && trimmed.find('\r') != std::string::npos)
                throw std::invalid_argument("Cannot read input file: " + path +
                                            ": its lines end in a carriage return only; convert the line ends to LF");
            throw std::invalid_argument("Invalid character in line:" + std::to_string(line_number) + ":\n" + trimmed);
        }
    }
    // A failed read is not the end of the file: a set cut short would give wrong results.
    if (in.bad())
        throw std::invalid_argument("Cannot read input file: " + path + ": read error after line " +
                                    std::to_string(line_number));
    if (!current.empty()) result.push_back(FastaRecord{std::move(name), std::move(current)});
    return result;
}

std::vector<std::string> read_fasta(const std::string& path) {
    std::vector<FastaRecord> records = read_fasta_records(path);
    std::vector<std::string> result;
    result.reserve(records.size());
    for (FastaRecord& record : records) result.push_back(std::move(record.sequence));
    return result;
}

SequenceSet parse_sequences_chunk(const std::vector<std::string>& sequences, size_t n, size_t first) {
    SequenceSet info;
    if (sequences.empty() || first >= sequences.size()) return info;
    const size_t count = std::min(n, sequences.size() - first);
    info.count = static_cast<int32_t>(count);
    info.lengths.reserve(count);
    size_t total = 0;
    for (size_t i = first; i < first + count; ++i) total += sequences[i].size();
    info.nucleotides.reserve(total);
    for (size_t i = first; i < first + count; ++i) {
        info.lengths.push_back(static_cast<int32_t>(sequences[i].size()));
        for (const char c : sequences[i]) info.nucleotides.push_back(static_cast<uint8_t>(to_num(c)));
    }
    return info;
}

SequenceSet parse_sequences(const std::vector<std::string>& sequences) {
    return parse_sequences_chunk(sequences, sequences.size(), 0);
}

}  // namespace octamotif
