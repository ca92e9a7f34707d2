// Test support: seeded random inputs. Sequence sets (fixed or random lengths, with or without a
// planted motif) and samples of candidate codes; the same seed gives the same data on every run.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/fasta_reader.hpp"

namespace octamotif::test_support {

// `count` sequences of `length` letters drawn uniformly from `letters` (a letter given twice is
// drawn twice as often).
std::vector<std::string> random_sequences(uint32_t count, uint32_t length, uint32_t seed,
                                          const std::string& letters = "ACGT");

// `count` sequences of length 0..max_length (some shorter than one window) drawn from rng,
// `alphabet` letters only, parsed.
SequenceSet random_set(std::mt19937& rng, int count, int max_length, const std::string& alphabet = "ACGT");

// Seeded random sequences with a degenerate motif (IUPAC text) planted on either strand in
// about `share` of them.
std::vector<std::string> planted_set(uint32_t seed, size_t count, size_t length, const std::string& motif,
                                     double share);

// Seeded sample of full codes, sorted ascending without duplicates, with `extra` added.
std::vector<uint32_t> sample_candidates(uint32_t seed, size_t count, const std::vector<uint32_t>& extra);

// A planted set (motif TGCRTCAW) with N runs and single Ns dropped in at seeded places, and one
// sequence of N alone.
std::vector<std::string> set_with_n(uint32_t seed, size_t count, size_t length);
// The same letters cut at every N: one sequence per piece, the plain reference for left-out letters.
std::vector<std::string> pieces_of(const std::vector<std::string>& texts);

}  // namespace octamotif::test_support
