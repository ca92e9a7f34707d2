// How a search may differ from the classic job (the options mode's rules), and how it ended:
// why the last pass stopped and how many found motifs were left out as shifted copies. Plain
// records; no threads.
#pragma once

#include <cstddef>
#include <string>

namespace octamotif {

struct SearchRules {
    bool count_reported = false;      // the motif limit counts reported motifs only, not skipped shifted copies
    bool drop_short = false;          // sequences shorter than a motif are left out of the set and its size
    bool refuse_infinite = false;     // a best score that is infinite ends the search instead of being recorded
    double markov_pseudocount = 0.0;  // added to every exact word of a Markov background (0: none)
};

enum class StopReason {
    not_run,            // the search did not start (an empty set)
    score_limit,        // the best score fell below the minimum score (the E-value limit)
    motif_limit,        // the motif limit was reached
    no_sequences_left,  // the first pass left too few sequences
    no_candidate_left,  // no candidate qualified any more
    infinite_score,     // the best candidate's score was infinite (refused by the rules)
};

struct SearchOutcome {
    StopReason stop = StopReason::not_run;             // of the last pass
    StopReason first_pass_stop = StopReason::not_run;  // of the first pass, when one ran
    double stop_score = 0.0;                           // with score_limit: the best score, below the minimum
    size_t skipped_shifted = 0;  // found motifs left out of the results as shifted copies of earlier ones
    std::string refused_motif;   // with infinite_score: the motif whose score was infinite
};

}  // namespace octamotif
