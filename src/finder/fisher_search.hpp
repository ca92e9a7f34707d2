// The discriminative search: every word of 8 IUPAC positions scored by the one-sided Fisher exact
// test of its presence in the positive set against a control set. The first iteration counts
// every candidate word in both sets (up to 262,144 sequences together, every word of a head at
// once in blocks of sequences; otherwise word by word, in the control only where the word can
// still reach the stop score with no control sequence holding it); only words that pass are
// kept, with both counts. After each found motif both sets are masked and the kept words
// recounted (the counting run); a word outside the kept list can change only when it shares a
// window with the new motif, so those words are counted again and join the list when they pass,
// except where a kept margin shows that none of them can pass yet: a margin above what the motif
// can take from the words, bounded from its windows or, when it touched few control sequences,
// counted over those alone. On both strands a word and its reverse complement are held by the
// same sequences, so when every word is made only one of each pair is counted.
// Sweeps and counting runs start workers through run_parallel; the chosen words never depend on
// their number.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "candidates/generation.hpp"
#include "engine/prepared_set.hpp"
#include "finder/counting_run.hpp"
#include "input/fasta_reader.hpp"
#include "stats/fisher_test.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// How the sweep counts: every word of a head at once (in blocks of sequences), or the words that
// generation makes one by one; by default, whichever is faster for the sets and the chance limit.
enum class WordCounting { fastest, every_tail, word_by_word };

struct FisherSettings {
    CountingSetup setup;                 // engine sizes and strands
    double min_score = 0.0;              // stop score, -log10 p; words below it are never chosen
    double min_count = 0.0;              // least positive sequences holding a chosen word
    double max_probability = 1.0;        // generation's limit of chance presence, a fraction (1: every word)
    bool sweep_every_iteration = false;  // sweep every word again after each motif (the plain path, for tests)
    // Count one word of each reverse-complement pair and give the other its counts, when both
    // strands are counted and every word is made (off: the plain path, for tests).
    bool strand_halves = true;
    WordCounting counting = WordCounting::fastest;
    int32_t block_sequences = 512;  // sequences per block when every word of a head is counted, 1 to 512
    // When the control sequences holding a window of the newest motif are at most this share of
    // the control, a neighbour sweep first counts the words of each pair of letters 6 and 7 over
    // them alone, before and after the motif is masked: a pair none of whose words loses as many
    // of them as its margin is passed over without counting either set (0: never).
    double most_touched_control_share = 0.25;
};

// Sets up to this many sequences together (positives and control) may be swept by counting every
// word of a head at once. The bit sets of 512 sequences take 4 MiB, so at the limit the blocks'
// sets take 2 GiB, and each worker adds a third of a MiB per block. Beyond it the words are
// counted one by one, which holds no blocks but is far slower at such sizes.
inline constexpr int64_t kMaxEveryTailSequences = int64_t{1} << 18;
// Whether the sweep of these sets counts every word of a head at once: always below the limit
// when every word is made (no chance limit) or when a set is too large for one block of bit sets,
// whose word-by-word counting goes through the slower grouping engine.
bool counts_every_tail(const FisherSettings& settings, int32_t positives, int32_t control);

// What masking a motif can take from the words of the control: the sequences that held one of
// its windows. A word loses a sequence only when all its windows there are the motif's.
struct MotifLosses {
    // By head code (first four letters): sequences holding a window of the motif that begins, on a
    // strand it is counted on, with nucleotides the head allows; at most the motif's own count.
    std::vector<uint32_t> by_head;
    // The motif's windows (on each strand counted) by their first four nucleotides (2 bits each,
    // A 0 T 1 G 2 C 3): the sequence and nucleotides 6 and 7 (2 bits each), in sequence order.
    std::vector<std::vector<std::pair<int32_t, uint8_t>>> by_start;
    // The sequences holding a window of the motif, ascending.
    std::vector<int32_t> sequences;
};
// `most`: the motif's count in `set`, the most any word can lose.
MotifLosses motif_losses(const SequenceSet& set, uint32_t motif, bool complementary, uint32_t most);
// For the head, per pair of letters 6 and 7 at (l6 - 1) * 15 + (l7 - 1), the sequences holding a
// window of the motif that its words can match; false (out unset) when the head allows more
// windows than are worth going through.
bool pair_losses(const MotifLosses& losses, uint32_t head, std::vector<std::pair<int32_t, uint8_t>>& scratch,
                 uint32_t* out);

// Keeps the words (any order, each once) that generation makes, with their counts, in code order.
void keep_made_words(const CandidateBlocks& blocks, std::vector<uint32_t>& codes, std::vector<uint32_t>& counts,
                     std::vector<uint32_t>& control_counts);

// Merges `more` (ascending, none of them in `codes`) with their counts into `codes` (ascending).
void merge_words(std::vector<uint32_t>& codes, std::vector<uint32_t>& counts, std::vector<uint32_t>& control_counts,
                 const std::vector<uint32_t>& more, const std::vector<uint32_t>& more_counts,
                 const std::vector<uint32_t>& more_control_counts);

// A word and its counts at the iteration that chose it; count 0: no word passes.
struct FisherChoice {
    uint32_t code = 0;
    uint32_t count = 0;          // positive sequences holding it
    uint32_t control_count = 0;  // control sequences holding it
    double score = 0.0;          // -log10 p
};

struct TouchedControl;

class FisherSearch {
public:
    // `model` is the positive set's background model, used only for the generation limit. The
    // sets must outlive the search.
    FisherSearch(const FisherSettings& settings, const SequenceSet& positives, const SequenceSet& control,
                 const StatModel& model);
    ~FisherSearch();

    // The best word with the motifs of `excluded` masked, windows matching them left out of both
    // sets. `excluded` grows by one motif between calls (the word chosen last); the first call
    // sweeps every word.
    FisherChoice next(const std::vector<uint32_t>& excluded);

    const FisherTest& test() const { return test_; }
    // Words held between iterations.
    size_t kept() const { return candidates_.size(); }

private:
    // Counts the words in both sets (`masked`: through the prepared data, where the found motifs'
    // windows are left out) and keeps those that pass. With `neighbour_of`, only the words that
    // share a window with that motif and are not kept yet, which join the kept list.
    // `losses`: what the words can have lost to that motif in the control, which is what the
    // margins kept from earlier sweeps are measured against (null: anything). `touched`: the
    // control sequences those windows are in, before and after the motif is masked (null: none).
    void sweep(bool masked, const uint32_t* neighbour_of, const MotifLosses* losses = nullptr,
               const TouchedControl* touched = nullptr);
    FisherChoice select() const;

    FisherSettings settings_;
    const SequenceSet& positives_;
    const SequenceSet& control_;
    const StatModel& model_;
    FisherTest test_;
    std::vector<int32_t> pass_;          // largest passing control count per positive count
    std::vector<int32_t> most_control_;  // the same, -1 below the least presence and at 0
    uint32_t least_positive_;            // least positive count that can pass (beyond n_pos: none)
    std::vector<uint32_t> candidates_;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> control_counts_;
    // For every head and pair of letters 6 and 7 (15 x 15 per head), a lower bound on how many
    // control sequences its closest failing word must lose before it can pass: a neighbour sweep
    // skips the pairs whose margin stays above what the newest motif can take away. 0: unknown.
    std::vector<int16_t> margins_;
    PreparedSet data_, split_data_;
    PreparedSet control_data_, control_split_data_;
    size_t iterations_ = 0;
};

// Sequences of `set` that hold no window matching a motif of `excluded` (whole sequences left
// out, as the first pass does), with their lengths.
SequenceSet sequences_without(const SequenceSet& set, const std::vector<uint32_t>& excluded, bool complementary);

}  // namespace octamotif
