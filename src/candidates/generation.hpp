// Candidate generation over all 15^8 full codes (probability limit, canonical orientation with both
// strands, ascending output) and the two filters that shorten the candidate list (contrast score
// and positive-set score). Starts worker threads through parallel_for; results never depend on the
// number of workers.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "codes/conversions.hpp"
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

// One run of a block (the 225 codes sharing their first six positions) as the generation tables
// hold it, in 15 groups by the letter of position 7: group l7 (1 to 15) is entries
// [(l7 - 1) * 15, l7 * 15), in ascending order of probability, ties in code order. Entry e is
// code(e) of probability(e); entries above `limit` are not made, nor, on both strands, a code
// above its reverse complement. A plain view of tables that live as long as the CandidateBlocks.
struct RunBySeven {
    static constexpr uint32_t kGroupCodes = 15;
    static constexpr uint32_t kThresholds = 16;  // least complements of letter 8 that make a code, 1 to 16

    const double* value = nullptr;  // tail factors of the entries
    const uint8_t* pair = nullptr;  // letters of positions 7 and 8 of the entries
    const double* least = nullptr;  // the least tail factor of the run, then of each group
    // By group and least complement t of letter 8 (1 to 16): the first entry of the group whose
    // letter 8 complemented is at least t, counted from the group's start (15: none).
    const uint8_t* first_at_least = nullptr;
    double head_factor = 0.0;
    double limit = 0.0;      // generation's probability limit (never a NaN)
    uint32_t high_code = 0;  // positions 1 to 4
    uint32_t low_base = 0;   // positions 5 and 6, in the low half's high byte
    bool complementary = false;

    double probability(uint32_t e) const { return value[e] * head_factor; }
    uint32_t code(uint32_t e) const { return (high_code << 16) | low_base | pair[e]; }
    // The least probability of group l7 (1 to 15), or of the whole run (0).
    double least_probability(uint32_t l7) const { return least[l7] * head_factor; }
    // The codes of group l7 made by their orientation are those whose letter 8 complemented is at
    // least this (1 to 16). A code is not above its reverse complement when its first four letters
    // are not above the complements of its last four read backwards; in group l7 all of that is
    // fixed but letter 8, whose complement meets letter 1 first.
    uint32_t least_complement_8(uint32_t l7) const {
        if (!complementary) return 0;
        const uint32_t l5 = (low_base >> 12) & 15u, l6 = (low_base >> 8) & 15u;
        const uint32_t backwards = complement_letters((l7 << 8) | (l6 << 4) | l5);
        return (high_code >> 12) + ((high_code & 0xFFFu) > backwards ? 1u : 0u);
    }
    // The first entry of group l7 that may be made by its orientation, from the group's start.
    uint32_t first_made(uint32_t l7, uint32_t least_complement) const {
        return least_complement == 0 ? 0u : first_at_least[(l7 - 1) * kThresholds + (least_complement - 1)];
    }
};

// The codes of group l7 of `run` that are made and whose probability is not above `cap` either,
// with their probabilities, in the group's order, into codes and probabilities (room for 15
// each); returns how many.
inline uint32_t group_candidates(const RunBySeven& run, uint32_t l7, double cap, uint32_t* codes,
                                 double* probabilities) {
    // No probability here is a NaN: its factors are finite and non-negative.
    const double limit = cap < run.limit ? cap : run.limit;
    const uint32_t least_complement = run.least_complement_8(l7);
    uint32_t made = 0;
    // The entries before the first that its orientation makes are passed over unread.
    const uint32_t start = (l7 - 1) * RunBySeven::kGroupCodes;
    for (uint32_t e = start + run.first_made(l7, least_complement), end = start + RunBySeven::kGroupCodes; e < end;
         ++e) {
        const double p = run.probability(e);
        if (!(p <= limit)) break;  // the rest of the group is more probable still
        const uint32_t code = run.code(e);
        codes[made] = code;
        probabilities[made] = p;
        made += complement_letters(code & 15u) >= least_complement ? 1 : 0;
    }
    return made;
}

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
    // `cap` when one is given, and, with `runs_wanted` (225 flags by run, as runs_by_seven numbers
    // them; only when runs_sorted()), less the codes of the runs whose flag is 0.
    void append_block(uint32_t h, GenerationScratch& scratch, std::vector<uint32_t>& out,
                      double cap = std::numeric_limits<double>::infinity(), const uint8_t* runs_wanted = nullptr) const;
    // Whether the codes of each run of 225 (the codes of a block that share positions 5 and 6) can
    // be taken in order of probability, as run_by_seven gives them.
    bool runs_sorted() const;
    // The runs of block h into runs[0 .. 224]: run r holds the 225 codes whose positions 5 and 6
    // are letters r / 15 + 1 and r % 15 + 1, grouped by letter 7 (see RunBySeven). The codes
    // group_candidates makes of its groups under a cap are those of the run that append_block
    // keeps and whose probability (as motif_probability_x4 gives it) is not above the cap. Only
    // when runs_sorted().
    void runs_by_seven(uint32_t h, RunBySeven* runs) const;
    static constexpr uint32_t kRunsPerBlock = 225;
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
