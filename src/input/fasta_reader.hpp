// FASTA reader and the in-memory sequence set: one byte per nucleotide, all sequences back
// to back, plus their lengths. Called on the main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "input/sequence_letters.hpp"

namespace octamotif {

struct SequenceSet {
    std::vector<uint8_t> nucleotides;  // nucleotide numbers (A 0, T 1, G 2, C 3), concatenated
    int32_t count = 0;                 // number of sequences
    std::vector<int32_t> lengths;      // one per sequence, in file order
    // Empty, or one flag per nucleotide: 1 where the letter is left out of the search (N, another
    // IUPAC letter, a masked lower-case letter; its number above is 0). No window holding one is counted.
    std::vector<uint8_t> left_out;
};

// Per window of a sequence of `length` letters whose left-out flags start at `left_out` (null:
// none left out), 1 when the window is counted, 0 when it holds a left-out letter.
inline std::vector<uint8_t> counted_windows(const uint8_t* left_out, int32_t length) {
    std::vector<uint8_t> counted(static_cast<size_t>(std::max(length - 7, 0)), 1);
    if (left_out == nullptr) return counted;
    int32_t last = -1;  // last left-out position so far
    for (int32_t j = 0; j < length; ++j) {
        if (left_out[j]) last = j;
        if (j >= 7) counted[static_cast<size_t>(j - 7)] = last < j - 7 ? 1 : 0;
    }
    return counted;
}

// One FASTA record with a sequence: the first word of its header line ("" for sequence lines
// before the first header) and its sequence text as written.
struct FastaRecord {
    std::string name;
    std::string sequence;
};

// How a FASTA file is read: the classic reading by default.
struct FastaReading {
    LetterRules letters;  // which letters are taken, and which of them are left out
};

// Records of a FASTA file (plain, gzip or bgzip) in file order, the same sequences as read_fasta
// with their names; same errors. Under reading.letters.iupac a refused byte fails with one line
// naming the file, the line and the byte, and the letters left out are added to *uncounted.
// Headers without a sequence are left out; *empty_records counts them when given.
std::vector<FastaRecord> read_fasta_records(const std::string& path, const FastaReading& reading = {},
                                            UncountedLetters* uncounted = nullptr, size_t* empty_records = nullptr);
// Sequences of a FASTA file in file order; an empty path gives an empty list. Throws
// std::invalid_argument "Cannot open input file: <path>" (also for a directory, with the reason),
// "Cannot read input file: <path>: ..." for a read error, CR-only line ends or a line beyond 2^30
// characters, or "Invalid character in line:<n>:\n<line>" with the line as printable_text shows it
// (escaped, cut after 200 characters with its length).
std::vector<std::string> read_fasta(const std::string& path);
SequenceSet parse_sequences(const std::vector<std::string>& sequences);
SequenceSet parse_sequences_chunk(const std::vector<std::string>& sequences, size_t n, size_t first);
std::string trim(const std::string& line);

}  // namespace octamotif
