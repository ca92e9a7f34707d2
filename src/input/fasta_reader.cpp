#include "input/fasta_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "base/printable_text.hpp"
#include "codes/conversions.hpp"
#include "input/text_lines.hpp"

namespace octamotif {

namespace {

constexpr const char* kBlank = " \t\n\r\f\v";
// The longest line the reader holds: a whole chromosome fits on one line, and a file without line
// ends (a device, a binary file) ends the read before it fills the memory.
constexpr size_t kMaxLineChars = size_t{1} << 30;
// A line that cannot be a header or a sequence line once this much of it is read is invalid; the
// rest is only counted, up to kMaxInvalidLineChars, for the message.
constexpr size_t kLineCheckChars = 4096;
constexpr size_t kMaxInvalidLineChars = size_t{1} << 20;

bool is_nucleotide(char c) {
    switch (c) {
        case 'A':
        case 'C':
        case 'G':
        case 'T':
        case 'a':
        case 'c':
        case 'g':
        case 't': return true;
        default: return false;
    }
}

// Whether a line beginning with `start` can still turn out a header or a sequence line.
bool may_be_valid(const std::string& start) {
    const size_t first = start.find_first_not_of(kBlank);
    if (first == std::string::npos) return true;
    if (start[first] == '>') return true;
    const size_t last = start.find_last_not_of(kBlank);
    for (size_t i = first; i <= last; ++i)
        if (!is_nucleotide(start[i])) return false;
    return true;
}

// One line of the file, without its '\n'. `chars` is its length: the whole line's, or for a line
// found invalid early only a count (capped at kMaxInvalidLineChars + 1), text then holding its start.
struct Line {
    std::string text;
    size_t chars = 0;
    bool ended = false;    // a '\n' ended it (false: the end of the file did)
    bool invalid = false;  // known invalid from its start; text is cut
};

// Reads the next line; false at the end of the file. Throws for a line beyond kMaxLineChars.
bool next_line(std::streambuf& in, Line& line, const std::string& path, uint64_t line_number) {
    line.text.clear();
    line.chars = 0;
    line.ended = false;
    line.invalid = false;
    using Traits = std::streambuf::traits_type;
    for (int c = in.sbumpc(); c != Traits::eof(); c = in.sbumpc()) {
        if (c == '\n') {
            line.ended = true;
            return true;
        }
        ++line.chars;
        if (line.invalid) {
            if (line.chars > kMaxInvalidLineChars) return true;
            continue;
        }
        if (line.chars > kMaxLineChars)
            throw std::invalid_argument("Cannot read input file: " + path + ": line " + std::to_string(line_number) +
                                        " is longer than " + std::to_string(kMaxLineChars) +
                                        " characters; split it into lines");
        line.text += static_cast<char>(c);
        if (line.chars == kLineCheckChars && !may_be_valid(line.text)) line.invalid = true;
    }
    return line.chars > 0;
}

// The invalid-line message: the line escaped and cut for a terminal.
std::string invalid_line_message(uint64_t line_number, const std::string& shown, const std::string& length = {}) {
    return "Invalid character in line:" + std::to_string(line_number) + ":\n" +
           printable_text(shown, kShownTextChars, length);
}

// A header is a line beginning with '>' whose rest holds no line terminator: the header pattern
// ">.*" lets '.' match anything but '\n' and '\r', so a carriage return inside a header line
// makes it invalid.
bool is_header(const std::string& trimmed) {
    return !trimmed.empty() && trimmed[0] == '>' && trimmed.find_first_of("\r\n") == std::string::npos;
}

bool is_sequence_line(const std::string& trimmed) {
    return !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), is_nucleotide);
}

// What a FASTA file that fails on its first bytes seems to be instead, for the message.
std::string looks_like(const std::string& line) {
    if (line.rfind("BZh", 0) == 0)
        return "; it looks bzip2-compressed: decompress it, or recompress it with gzip or bgzip";
    if (line.rfind("\x28\xB5\x2F\xFD", 0) == 0) return "; it looks zstd-compressed: decompress it first";
    if (line.rfind("PK\x03\x04", 0) == 0) return "; it looks like a zip archive: unzip it first";
    return "; is it a FASTA file?";
}

// The classic reading: plain text, A, C, G and T only, with the classic messages.
std::vector<FastaRecord> read_classic_records(const std::string& path, size_t* empty_records);

// The options mode's reading: plain, gzip or bgzip told by content, letters by its rules.
std::vector<FastaRecord> read_any_records(const std::string& path, const FastaReading& reading,
                                          UncountedLetters* uncounted, size_t* empty_records);

}  // namespace

std::string trim(const std::string& line) {
    const size_t first = line.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    const size_t last = line.find_last_not_of(kBlank);
    return line.substr(first, last - first + 1);
}

std::vector<FastaRecord> read_fasta_records(const std::string& path, const FastaReading& reading,
                                            UncountedLetters* uncounted, size_t* empty_records) {
    if (!reading.letters.iupac && !reading.letters.mask_lower_case) return read_classic_records(path, empty_records);
    return read_any_records(path, reading, uncounted, empty_records);
}

namespace {

// The records of a FASTA reading: a header closes the record before it and names the next; a
// record without letters is left out and counted as empty.
struct RecordGathering {
    std::vector<FastaRecord> records;
    std::string name;
    std::string letters;
    bool header_seen = false;
    size_t empty = 0;

    void close() {
        if (!letters.empty())
            records.push_back(FastaRecord{std::move(name), std::move(letters)});
        else if (header_seen)
            ++empty;
        letters.clear();
    }
    // `header` is a trimmed header line, '>' first.
    void open(const std::string& header) {
        close();
        header_seen = true;
        const std::string text = trim(header.substr(1));
        name = text.substr(0, text.find_first_of(kBlank));
    }
    std::vector<FastaRecord> finish(size_t* empty_records) {
        close();
        if (empty_records) *empty_records = empty;
        return std::move(records);
    }
};

std::vector<FastaRecord> read_classic_records(const std::string& path, size_t* empty_records) {
    if (path.empty()) return {};
    std::ifstream in(path);
    if (!in.is_open()) throw std::invalid_argument("Cannot open input file: " + path);
    // A directory opens like a file on Linux and then fails at the first read; name it plainly.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw std::invalid_argument("Cannot open input file: " + path + ": it is a directory, not a FASTA file");
    RecordGathering gathered;
    uint64_t line_number = 0;
    Line line;
    const auto read_line = [&] {
        try {
            return next_line(*in.rdbuf(), line, path, line_number + 1);
        } catch (const std::ios_base::failure&) {
            // The file buffer throws on a failed read; a set cut short would give wrong results.
            throw std::invalid_argument("Cannot read input file: " + path + ": read error after line " +
                                        std::to_string(line_number));
        }
    };
    while (read_line()) {
        ++line_number;
        if (line.invalid) {
            const size_t first = line.text.find_first_not_of(kBlank);
            const std::string length = line.chars > kMaxInvalidLineChars
                                           ? "more than " + std::to_string(kMaxInvalidLineChars)
                                           : std::to_string(line.chars - first);
            throw std::invalid_argument(invalid_line_message(line_number, line.text.substr(first), length));
        }
        const std::string trimmed = trim(line.text);
        if (trimmed.empty()) continue;
        if (is_header(trimmed)) {
            gathered.open(trimmed);
        } else if (is_sequence_line(trimmed)) {
            gathered.letters += trimmed;
        } else {
            // A file whose only line holds carriage returns inside it has CR-only line ends.
            if (line_number == 1 && !line.ended && trimmed.find('\r') != std::string::npos)
                throw std::invalid_argument("Cannot read input file: " + path +
                                            ": its lines end in a carriage return only; convert the line ends to LF");
            throw std::invalid_argument(invalid_line_message(line_number, trimmed));
        }
    }
    return gathered.finish(empty_records);
}

std::vector<FastaRecord> read_any_records(const std::string& path, const FastaReading& reading,
                                          UncountedLetters* uncounted, size_t* empty_records) {
    if (path.empty()) return {};
    // A directory opens like a file on Linux and then fails at the first read; name it plainly.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw std::invalid_argument("Cannot open input file: " + path + ": it is a directory, not a FASTA file");
    const LetterTable letters = letter_table(reading.letters);
    UncountedLetters left_out;
    TextLines in(path, false);  // "-" is a file of that name; the job reads standard input as /dev/stdin
    RecordGathering gathered;
    // A line is read in pieces, each sequence piece checked as it comes, so that an endless line
    // fails at its first bad byte. Headers are held whole.
    enum class Kind { unknown, header, sequence };
    Kind kind = Kind::unknown;
    std::string piece, header, blanks;  // blanks: the trailing ones of the last sequence piece
    std::string opening;                // the first bytes of the line, for the message
    uint64_t line_chars = 0;
    const auto fail = [&](const std::string& text, size_t bad) {
        const uint64_t line_number = in.line_number();
        // A file whose only line holds carriage returns inside it has CR-only line ends.
        if (line_number == 1 && (text.find('\r') != std::string::npos || opening.find('\r') != std::string::npos)) {
            while (!in.piece_ends_line()) in.next_piece(piece);
            if (in.last_line_unterminated())
                throw std::invalid_argument("Cannot read input file: " + in.shown() +
                                            ": its lines end in a carriage return only; convert the line ends to LF");
        }
        throw std::invalid_argument(in.shown() + " line " + std::to_string(line_number) + ": " + shown_byte(text[bad]) +
                                    " is not a nucleotide letter (A, C, G, T or " +
                                    "another IUPAC letter, either case)" +
                                    (line_number == 1 ? looks_like(opening) : std::string()));
    };
    while (in.next_piece(piece)) {
        const bool ends = in.piece_ends_line();
        line_chars += piece.size();
        if (line_chars > kMaxLineChars)
            throw std::invalid_argument("Cannot read input file: " + in.shown() + ": line " +
                                        std::to_string(in.line_number()) + " is longer than " +
                                        std::to_string(kMaxLineChars) + " characters; split it into lines");
        if (kind == Kind::unknown) {
            const size_t first = piece.find_first_not_of(kBlank);
            if (first != std::string::npos) {
                kind = piece[first] == '>' ? Kind::header : Kind::sequence;
                piece.erase(0, first);
                opening = piece.substr(0, 16);
            }
        }
        if (kind == Kind::header) {
            header += piece;
            if (ends) {
                const std::string trimmed = trim(header);
                if (!is_header(trimmed)) fail(trimmed, 0);  // a '>' line with carriage returns inside
                gathered.open(trimmed);
            }
        } else if (kind == Kind::sequence) {
            // Blanks are trimmed at the line's end and refused inside it: the trailing ones of a
            // piece wait for the next.
            std::string text = blanks + piece;
            const size_t last = text.find_last_not_of(kBlank);
            const size_t keep = last == std::string::npos ? 0 : last + 1;
            blanks = ends ? std::string() : text.substr(keep);
            text.resize(keep);
            const size_t bad = append_letters(text, letters, gathered.letters, left_out);
            if (bad != text.size()) fail(text, bad);
        }
        if (ends) {
            kind = Kind::unknown;
            header.clear();
            blanks.clear();
            line_chars = 0;
        }
    }
    std::vector<FastaRecord> result = gathered.finish(empty_records);
    if (uncounted != nullptr) {
        uncounted->iupac += left_out.iupac;
        uncounted->lower_case += left_out.lower_case;
    }
    return result;
}

}  // namespace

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
        for (const char c : sequences[i]) {
            const int number = to_num(c);
            if (number >= 0 && number <= 3) {
                info.nucleotides.push_back(static_cast<uint8_t>(number));
                continue;
            }
            // A letter left out: flagged, with a number that keeps window codes well formed.
            if (info.left_out.empty()) info.left_out.resize(total, 0);
            info.left_out[info.nucleotides.size()] = 1;
            info.nucleotides.push_back(0);
        }
    }
    return info;
}

SequenceSet parse_sequences(const std::vector<std::string>& sequences) {
    return parse_sequences_chunk(sequences, sequences.size(), 0);
}

}  // namespace octamotif
