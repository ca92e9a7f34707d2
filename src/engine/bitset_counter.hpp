// Counting for small sets: each exact 8-mer holds the set of sequences that contain it (on
// either strand when both are counted) as a bit set of a few 64-bit words, and the set of a
// degenerate code is the union of the sets of its exact words. A degenerate letter's set is the
// union of its nucleotides' sets, so the sets of every tail of one head are built with one union
// per tail, closing the IUPAC lattice position by position. The table is built once and only
// read afterwards; each thread counts through a BitsetCounter of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/prepared_set.hpp"
#include "input/fasta_reader.hpp"

namespace octamotif {

inline constexpr int32_t kMaxBitsetSequences = 512;  // eight 64-bit words per set

// The sets of every exact 8-mer of one sequence set.
class BitsetTable {
public:
    BitsetTable(const SequenceSet& set, bool complementary);
    // The sets of `count` sequences from sequence `first` on (0-based), bit 0 for `first`: one
    // block of a set of any size, whose blocks' counts add up to the set's.
    BitsetTable(const SequenceSet& set, bool complementary, int32_t first, int32_t count);
    // The same sets from a prepared set: its live windows (masked ones left out), which hold the
    // reverse strand already when both strands are counted.
    explicit BitsetTable(const PreparedSet& data);
    BitsetTable(const PreparedSet& data, int32_t first, int32_t count);
    // The tables of a set's consecutive blocks of `block_sequences` sequences (the last may be
    // shorter), the same as one table per block, built by workers over disjoint parts of the
    // words: from a prepared set in one pass over its windows, not one per block.
    static std::vector<std::unique_ptr<BitsetTable>> blocks_of(const SequenceSet& set, bool complementary,
                                                               int32_t block_sequences);
    static std::vector<std::unique_ptr<BitsetTable>> blocks_of(const PreparedSet& data, int32_t block_sequences);
    static bool supports(int32_t sequences) { return sequences >= 0 && sequences <= kMaxBitsetSequences; }

    uint32_t words() const { return words_; }
    // The set of exact word x (2 bits per position, first position highest, A 0 T 1 G 2 C 3).
    const uint64_t* exact(uint32_t x) const { return sets_.data() + static_cast<size_t>(x) * words_; }

private:
    explicit BitsetTable(int32_t count);  // empty sets for `count` sequences

    uint32_t words_;
    std::vector<uint64_t> sets_;  // 4^8 sets of words_ words
};

// Counts full motif codes against a BitsetTable. Codes are best given grouped by their first
// four positions (ascending order does that): the tail sets of a head are built once per group.
class BitsetCounter {
public:
    explicit BitsetCounter(const BitsetTable& table);

    uint32_t words() const { return words_; }

    // Number of sequences with an occurrence of each code; a code with an empty position counts 0.
    void count(const uint32_t* codes, size_t n, uint32_t* out);
    uint32_t count_one(uint32_t code);
    // Number of sequences with an occurrence of the head's four positions followed by NNNN: no
    // code of the head is in more.
    uint32_t head_count(uint32_t head);
    // For every pair of letters (l5, l6) of positions 5 and 6: the number of sequences with an
    // occurrence of the head, l5, l6 and NN, at index (l5 - 1) * 15 + (l6 - 1). No code of the
    // head with those letters is in more.
    const uint32_t* run_counts(uint32_t head);
    // The sets of the head followed by each of the 256 exact tails, by exact tail (2 bits per
    // position, first highest); null for a head with an empty position.
    const uint64_t* exact_tail_sets(uint32_t head);

private:
    static constexpr size_t kDenseGroup = 4096;  // codes of one head from which all tail sets are built

    void prepare_head(uint32_t head);
    void allocate_tails();
    void close_all_tails();
    const uint64_t* tail_set(uint32_t tail);
    uint64_t* set_at(std::vector<uint64_t>& v, size_t i) { return v.data() + i * words_; }
    uint32_t size_of(const uint64_t* set) const;  // sequences in a set

    const BitsetTable& table_;
    uint32_t words_;
    uint32_t head_ = 0xFFFFFFFFu;  // head whose tail sets are ready; none yet
    bool head_empty_ = true;       // the head has an empty position
    // Head levels: sets with the first d + 1 head positions degenerate and the rest exact, over
    // every exact tail, for d = 1 to 3 (level 0 is not kept); level d is valid for level_key_[d]
    // (the first d + 1 head letters). Its sets are at level_sets_[d]: in level_[d], or, where
    // its last letter is one nucleotide (for level 1: both letters), in the slice of the level
    // before (or of the table) that they equal.
    std::vector<uint64_t> level_[4];
    const uint64_t* level_sets_[4] = {};
    uint32_t level_key_[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // Tail sets by raw 16-bit tail code, filled on demand: stamp_[t] == epoch_ marks a ready one.
    // Allocated on first use: a counter asked only for exact tail sets never needs them.
    std::vector<uint64_t> tails_;
    std::vector<uint32_t> stamp_;
    uint32_t epoch_ = 0;
    bool all_ready_ = false;  // every tail set of the head is built
    std::vector<uint64_t> zero_;
    uint32_t run_counts_[225] = {};
    uint32_t run_counts_head_ = 0xFFFFFFFFu;  // head of run_counts_; none yet
};

}  // namespace octamotif
