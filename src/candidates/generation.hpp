// Candidate generation over all 15^8 full codes (probability limit, canonical orientation with both
// strands, ascending output) and the two filters that shorten the candidate list (contrast score
// and positive-set score). Starts worker threads through parallel_for; results never depend on the
// number of workers.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "stats/stat_model.hpp"

namespace octamotif {

// Per-window probability at which a sequence of `windows` windows contains the motif with
// probability max_probability: 1 - exp(ln(1 - max_probability) / windows).
double probability_limit(double max_probability, int32_t windows);

// Replaces candidates with every full code whose motif_probability_x4 is not above the limit
// (and, with complementary, that is not above its reverse complement), ascending by code.
void generate_candidates(double max_probability, const StatModel& model, bool complementary,
                         std::vector<uint32_t>& candidates);

// Per-worker scratch of the generation blocks whose probabilities come from the model.
struct GenerationScratch {
    std::vector<double> probability;
    std::vector<uint32_t> dropped;
};

class BlockPlan;

// Generation one block at a time, for callers that consume the candidates as they are made.
// Block h holds the dense indices h * 50,625 .. h * 50,625 + 50,624 (the codes whose first four
// positions are the h-th four-position code), so blocks in ascending h give ascending codes.
// Distinct blocks may be generated on different threads at once, each with its own scratch.
class CandidateBlocks {
public:
    CandidateBlocks(double max_probability, const StatModel& model, bool complementary);
    ~CandidateBlocks();
    CandidateBlocks(const CandidateBlocks&) = delete;
    CandidateBlocks& operator=(const CandidateBlocks&) = delete;

    // Appends the kept codes of block h to out, ascending: exactly the codes that
    // generate_candidates keeps from that block, less those whose probability is above
    // `cap` when one is given.
    void append_block(uint32_t h, GenerationScratch& scratch, std::vector<uint32_t>& out,
                      double cap = std::numeric_limits<double>::infinity()) const;
    // Whether the codes of each run of 225 (the codes of a block that share positions 5 and 6) can
    // be taken in order of probability, as run_candidates does.
    bool runs_sorted() const;
    // Run r of block h: the 225 codes whose positions 5 and 6 are letters r / 15 + 1 and
    // r % 15 + 1. Writes those of its codes that append_block keeps and whose probability is not
    // above `cap`, with their probabilities (as motif_probability_x4 gives them), to codes and
    // probabilities (room for 225), in ascending order of probability, ties in code order; returns
    // how many. Only when runs_sorted().
    uint32_t run_candidates(uint32_t h, uint32_t run, double cap, uint32_t* codes, double* probabilities) const;
    // The first four positions shared by the codes of block h, as a 16-bit code.
    uint32_t head_code(uint32_t h) const;

private:
    std::unique_ptr<BlockPlan> plan_;
};

// The same selection over the dense indices [high_first * 50625, high_last * 50625), one thread,
// appended to out (the tests hold a plain walk over every index to check it against).
void generate_blocks(const StatModel& model, bool complementary, double p_limit, uint32_t high_first,
                     uint32_t high_last, std::vector<uint32_t>& out);

// Keeps candidate i when max_score > its contrast score (binom_by_code(code, count, 0) or
// chi2_by_code(code, count)); a score that is not a number drops it. counts stays unchanged.
void filter_by_contrast(double max_score, const StatModel& model, const std::vector<uint32_t>& counts,
                        std::vector<uint32_t>& candidates, bool binomial);

// Keeps candidate i and counts[i] when counts[i] >= min_count, the truncated random weight is
// below counts[i], and score(code, count, 0) >= min_score.
void filter_by_score(double min_score, double min_count, const StatModel& model, std::vector<uint32_t>& candidates,
                     std::vector<uint32_t>& counts);

}  // namespace octamotif
