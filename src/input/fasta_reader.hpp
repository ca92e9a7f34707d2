// FASTA reader and the in-memory sequence set: one byte per nucleotide, all sequences back
// to back, plus their lengths. Called on the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace octamotif {

struct SequenceSet {
    std::vector<uint8_t> nucleotides;  // nucleotide numbers (A 0, T 1, G 2, C 3), concatenated
    int32_t count = 0;                 // number of sequences
    std::vector<int32_t> lengths;      // one per sequence, in file order
};

// One FASTA record with a sequence: the first word of its header line ("" for sequence lines
// before the first header) and its sequence text as written.
struct FastaRecord {
    std::string name;
    std::string sequence;
};

// Records of a FASTA file in file order, the same sequences as read_fasta with their names;
// same errors. Headers without a sequence are left out; *empty_records counts them when given.
std::vector<FastaRecord> read_fasta_records(const std::string& path, size_t* empty_records = nullptr);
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
