// Test support: a small seeded genome (chromosomes with soft-masked stretches and an N run, an
// optional motif planted near given places), its FASTA text, and windows cut from its text by
// plain substrings, the reference for extraction. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace octamotif::test_support {

struct Chromosome {
    std::string name;
    std::string letters;
};

// Chromosomes of the given names and lengths: seeded letters, 50 lower-case letters every 700
// from 100 on, 10 N in the middle.
std::vector<Chromosome> synthetic_genome(uint32_t seed, const std::vector<std::pair<std::string, size_t>>& sizes);
// FASTA text with lines of line_width letters.
std::string genome_fasta(const std::vector<Chromosome>& genome, size_t line_width = 60);
// The letters from start to end (0-based, end exclusive) of chrom, reverse-complemented when strand is '-'.
std::string plain_window(const std::vector<Chromosome>& genome, const std::string& chrom, int64_t start, int64_t end,
                         char strand);

}  // namespace octamotif::test_support
