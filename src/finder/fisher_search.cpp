#include "finder/fisher_search.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/every_tail_counts.hpp"
#include "engine/grouped_counter.hpp"

namespace octamotif {

// Bit sets of the control sequences that hold a window of the newest motif, in blocks, with the
// motifs before it masked and with it masked too.
struct TouchedControl {
    std::vector<std::unique_ptr<BitsetTable>> before, after;
};

namespace {

constexpr uint32_t kLetterCodes = 15;  // non-empty IUPAC letters, masks 1 .. 15
// Blocks come in ascending order of their heads, so a claim of the 15 blocks that share their
// first three letters keeps a worker's united sets of those letters for all of them.
constexpr uint32_t kBlocksPerClaim = kLetterCodes;
constexpr uint32_t kBlocksPerRound = 60 * kBlocksPerClaim;  // generation blocks handed out per round
static_assert(kX4CodeCount % kBlocksPerClaim == 0 && kBlocksPerRound % kBlocksPerClaim == 0,
              "claims must not straddle a group of blocks sharing their first three letters");

// Counts the codes of one set for one worker: through bit sets of the unmasked set, or through
// the grouping engine over prepared (possibly masked) data.
class WordCounter {
public:
    WordCounter(const BitsetTable* table, const PreparedSet* data) {
        if (table)
            sets_ = std::make_unique<BitsetCounter>(*table);
        else
            engine_ = std::make_unique<GroupedCounter>(data->codes, data->sequence_ids, data->count,
                                                       data->bounds_by_mask, data->prefix, data->suffix);
    }

    // Positive sequences holding the head (first four positions) followed by NNNN: no word of the
    // head is in more.
    uint32_t head_count(uint32_t head) {
        if (sets_) return sets_->head_count(head);
        return engine_->count_motif((head << 16) | 0xFFFFu, false);
    }
    // For every pair of letters (l5, l6), at (l5 - 1) * 15 + (l6 - 1): the sequences holding the
    // head, l5, l6 and NN.
    const uint32_t* run_counts(uint32_t head) {
        if (sets_) return sets_->run_counts(head);
        for (uint32_t l5 = 1; l5 <= kLetterCodes; ++l5)
            for (uint32_t l6 = 1; l6 <= kLetterCodes; ++l6)
                runs_[(l5 - 1) * kLetterCodes + (l6 - 1)] =
                    engine_->count_motif((head << 16) | (l5 << 12) | (l6 << 8) | 0xFFu, false);
        return runs_;
    }

    void count(const std::vector<uint32_t>& codes, std::vector<uint32_t>& out) {
        out.resize(codes.size());
        if (sets_) {
            sets_->count(codes.data(), codes.size(), out.data());
            return;
        }
        const uint32_t head_mask = engine_->head_mask;
        for (size_t i = 0; i < codes.size(); ++i) {
            const bool continues = i + 1 < codes.size() && ((codes[i] ^ codes[i + 1]) & head_mask) == 0;
            out[i] = engine_->count_motif(codes[i], continues);
        }
    }

private:
    std::unique_ptr<BitsetCounter> sets_;
    std::unique_ptr<GroupedCounter> engine_;
    uint32_t runs_[kLetterCodes * kLetterCodes] = {};
};

struct SweepWorker {
    std::unique_ptr<WordCounter> positive;
    std::unique_ptr<WordCounter> control;
    GenerationScratch scratch;
    std::vector<uint32_t> codes, counts, hopeful, hopeful_counts, control_counts;
};

struct BlockWords {
    std::vector<uint32_t> codes, counts, control_counts;
    // Passing words of other heads, whose reverse complements were counted here: not in code
    // order, and not yet checked against what generation makes.
    std::vector<uint32_t> mirrored, mirrored_counts, mirrored_control_counts;

    void clear() {
        for (auto* v : {&codes, &counts, &control_counts, &mirrored, &mirrored_counts, &mirrored_control_counts})
            v->clear();
    }
};

// Positions 2, 3, 6 and 7, which the reverse complement maps onto each other.
constexpr uint32_t kMirroredPositions = 0x0FF00FF0u;

// Whether a word is counted when only one of each pair of reverse complements is: on both
// strands the two are held by the same sequences. Decided by positions 2, 3, 6 and 7 alone, so
// that a head counts whole pairs of letters 6 and 7; a word whose reverse complement has the same
// letters there counts itself, as its reverse complement does. (Generation, on both strands,
// makes the lower code of each pair, which a head alone cannot tell apart this way.)
bool counts_for_its_mirror(uint32_t code) {
    return (code & kMirroredPositions) <= (reverse_complement(code) & kMirroredPositions);
}
bool mirror_counted_apart(uint32_t code) {
    return (code & kMirroredPositions) != (reverse_complement(code) & kMirroredPositions);
}

// A set cut into blocks of at most 512 sequences, each with the bit sets of its exact words.
using BlockTables = std::vector<std::unique_ptr<BitsetTable>>;

BlockTables block_tables(const SequenceSet& set, const PreparedSet& data, bool masked, bool complementary,
                         int32_t block_sequences) {
    if (block_sequences < 1 || block_sequences > kMaxBitsetSequences)
        throw std::invalid_argument("FisherSearch: " + std::to_string(block_sequences) + " sequences per block; 1 to " +
                                    std::to_string(kMaxBitsetSequences) + " are supported");
    return masked ? BitsetTable::blocks_of(data, block_sequences)
                  : BitsetTable::blocks_of(set, complementary, block_sequences);
}

// One worker's counting of every word of a head in both sets, block by block.
struct EveryTailWorker {
    std::vector<std::unique_ptr<BitsetCounter>> positive, control;
    // Over the control sequences the newest motif touched, before and after it is masked.
    std::vector<std::unique_ptr<BitsetCounter>> touched_before, touched_after;
    EveryTailCounter tails;
    std::vector<uint32_t> positive_counts = std::vector<uint32_t>(kRawTailCount);
    std::vector<uint32_t> control_counts = std::vector<uint32_t>(kRawTailCount);
    std::vector<uint32_t> touched_counts;  // over the touched control before the mask
    std::vector<uint32_t> passing = std::vector<uint32_t>(kRawTailCount);
    int32_t margins[256] = {};
    uint32_t pair_losses[15 * 15] = {};
    std::vector<std::pair<int32_t, uint8_t>> loss_scratch;
    std::vector<uint32_t> codes;
    GenerationScratch scratch;

    EveryTailWorker(const BlockTables& positive_tables, const BlockTables& control_tables,
                    const TouchedControl* touched);

    // counts[raw tail] of every word of the head with letters 6 and 7 among `pairs`, in the set
    // of `counters`.
    void count(std::vector<std::unique_ptr<BitsetCounter>>& counters, uint32_t head, const TailPairs& pairs,
               std::vector<uint32_t>& counts) {
        for (size_t i = 0; i < counters.size(); ++i) {
            const uint64_t* exact = counters[i]->exact_tail_sets(head);
            tails.count(exact, counters[i]->words(), i > 0, counts.data(), pairs);
        }
    }
};

EveryTailWorker::EveryTailWorker(const BlockTables& positive_tables, const BlockTables& control_tables,
                                 const TouchedControl* touched) {
    for (const auto& table : positive_tables) positive.push_back(std::make_unique<BitsetCounter>(*table));
    for (const auto& table : control_tables) control.push_back(std::make_unique<BitsetCounter>(*table));
    if (!touched) return;
    for (const auto& table : touched->before) touched_before.push_back(std::make_unique<BitsetCounter>(*table));
    for (const auto& table : touched->after) touched_after.push_back(std::make_unique<BitsetCounter>(*table));
    touched_counts.resize(kRawTailCount);
}

// The window of 8 nucleotides as a code of 4 bits per position, one nucleotide each.
uint32_t window_word(const uint8_t* nucleotides) {
    uint32_t w = 0;
    for (uint32_t k = 0; k < kMotifLength; ++k) w = (w << 4) | (1u << nucleotides[k]);
    return w;
}

void prepare(const CountingSetup& setup, const SequenceSet& set, const std::vector<uint32_t>& excluded,
             PreparedSet& data) {
    PrepareParams ep = engine_params(setup, set, false);
    ep.excluded_motifs = excluded;
    data = PreparedSet{};
    prepare_set(ep, set, data);
}

// The control sequences holding a window of the newest motif (the last of `excluded`) in blocks
// of bit sets, before and after it is masked; null when none holds one, or when they are more
// than the settings' share of the control, where counting them costs more than it saves.
std::unique_ptr<TouchedControl> touched_control(const FisherSettings& settings, const SequenceSet& control,
                                                const MotifLosses& losses, const std::vector<uint32_t>& excluded) {
    const size_t touched = losses.sequences.size();
    if (touched == 0 || static_cast<double>(touched) > settings.most_touched_control_share * control.count)
        return nullptr;
    const SequenceSet part = sequences_of(control, losses.sequences);
    auto out = std::make_unique<TouchedControl>();
    PreparedSet data;
    prepare(settings.setup, part, std::vector<uint32_t>(excluded.begin(), excluded.end() - 1), data);
    out->before = BitsetTable::blocks_of(data, settings.block_sequences);
    prepare(settings.setup, part, excluded, data);
    out->after = BitsetTable::blocks_of(data, settings.block_sequences);
    return out;
}

}  // namespace

FisherSearch::FisherSearch(const FisherSettings& settings, const SequenceSet& positives, const SequenceSet& control,
                           const StatModel& model)
    : settings_(settings),
      positives_(positives),
      control_(control),
      model_(model),
      test_(static_cast<uint32_t>(positives.count), static_cast<uint32_t>(control.count)),
      pass_(test_.pass_table(settings.min_score)) {
    least_positive_ = static_cast<uint32_t>(positives.count) + 1;
    for (uint32_t k = 0; k < pass_.size(); ++k)
        if (pass_[k] >= 0) {
            least_positive_ = k;
            break;
        }
    // The sweep's rule: a word held by no positive, or by fewer than the least presence, never passes.
    most_control_.assign(pass_.size(), -1);
    for (uint32_t k = 1; k < pass_.size(); ++k)
        if (static_cast<double>(k) >= settings.min_count) most_control_[k] = pass_[k];
}

FisherSearch::~FisherSearch() = default;

FisherChoice FisherSearch::next(const std::vector<uint32_t>& excluded) {
    if (iterations_++ == 0) {
        const bool masked = !excluded.empty();
        // Unmasked sets are counted from their texts, in blocks or by bit sets; only the grouping
        // engine needs them prepared first. The recounts prepare them when they come to it.
        const bool every_tail = counts_every_tail(settings_, positives_.count, control_.count);
        if (masked || (!every_tail && !BitsetTable::supports(positives_.count)))
            prepare(settings_.setup, positives_, excluded, data_);
        if (masked || (!every_tail && !BitsetTable::supports(control_.count)))
            prepare(settings_.setup, control_, excluded, control_data_);
        sweep(masked, nullptr);
        return select();
    }
    if (excluded.empty()) throw std::logic_error("FisherSearch::next: no motif was added since the last call");
    // A word loses at most the control sequences that hold the new motif: its count among the
    // kept words, before the recount (all of them when it is not kept).
    const uint32_t motif = excluded.back();
    const auto at = std::lower_bound(candidates_.begin(), candidates_.end(), motif);
    const uint32_t most_lost = at != candidates_.end() && *at == motif
                                   ? control_counts_[static_cast<size_t>(at - candidates_.begin())]
                                   : static_cast<uint32_t>(control_.count);
    // The kept words, recounted where the new motif took windows away.
    run_counting(settings_.setup, counts_, positives_, candidates_, data_, split_data_, excluded, false);
    run_counting(settings_.setup, control_counts_, control_, candidates_, control_data_, control_split_data_, excluded,
                 false);
    if (settings_.sweep_every_iteration) {
        sweep(true, nullptr);
    } else if (!counts_every_tail(settings_, positives_.count, control_.count)) {
        sweep(true, &motif);  // only the sweep that counts every word of a head keeps margins
    } else {
        // Of those sequences, only the ones where such a window begins with letters of the word's head.
        const MotifLosses losses = motif_losses(control_, motif, settings_.setup.complementary, most_lost);
        const std::unique_ptr<TouchedControl> touched = touched_control(settings_, control_, losses, excluded);
        sweep(true, &motif, &losses, touched.get());
    }
    return select();
}

namespace {

// Whether every position of `word` shares a nucleotide with the same position of `motif`.
bool shares_window(uint32_t word, uint32_t motif) {
    const uint32_t x = word & motif;
    return ((x | x >> 1 | x >> 2 | x >> 3) & 0x11111111u) == 0x11111111u;
}

std::unique_ptr<BitsetTable> table_for(const SequenceSet& set, const PreparedSet& data, bool masked,
                                       bool complementary) {
    if (!BitsetTable::supports(set.count)) return nullptr;
    return masked ? std::make_unique<BitsetTable>(data) : std::make_unique<BitsetTable>(set, complementary);
}

}  // namespace

namespace {

// What the workers of one sweep share: the words wanted, the pass rule and the generation.
struct SweepScope {
    const CandidateBlocks& blocks;
    const std::vector<int32_t>& most_control;  // largest passing control count by positive count, -1: none
    const uint32_t* neighbour_of;              // only words sharing a window with this motif; null: all
    uint32_t motif_reverse;
    const std::vector<uint32_t>& kept;  // words held already, left out of a neighbour sweep
    bool strand_halves;                 // one word of each reverse-complement pair is counted

    bool shares_motif(uint32_t code) const {
        return shares_window(code, *neighbour_of) || shares_window(code, motif_reverse);
    }
    bool wanted(uint32_t code) const {
        if (!neighbour_of) return true;
        return shares_motif(code) && !std::binary_search(kept.begin(), kept.end(), code);
    }
    bool passes(uint32_t count, uint32_t control_count) const {
        return static_cast<int64_t>(control_count) <= most_control[count];
    }
    // Letters 6 and 7 of the head's words that can be wanted: in a neighbour sweep, those that
    // meet the motif's letters 6 and 7 on a strand whose first four letters the head meets.
    TailPairs pairs_of(uint32_t head) const {
        if (!neighbour_of) return kEveryTailPair;
        TailPairs pairs{};
        for (const uint32_t motif : {*neighbour_of, motif_reverse}) {
            if (!shares_window(head << 16 | 0xFFFFu, motif)) continue;
            for (uint32_t l6 = 1; l6 < 16; ++l6)
                for (uint32_t l7 = 1; l7 < 16; ++l7)
                    if ((l6 & (motif >> 8) & 15u) && (l7 & (motif >> 4) & 15u))
                        pairs.letters_7[l6] = static_cast<uint16_t>(pairs.letters_7[l6] | (1u << l7));
        }
        return pairs;
    }
};

constexpr uint32_t kPairSlots = 15 * 15;  // pairs of letters 6 and 7 of one head

uint32_t pair_slot(uint32_t l6, uint32_t l7) { return (l6 - 1) * 15 + (l7 - 1); }

// What each word of the head's `pairs` loses to the newest motif in the control, counted over
// the sequences it touched alone: a pair with a margin above the most any of its words loses
// keeps that margin less the loss and leaves `pairs`. False when no pair is left to count.
bool skip_pairs_losing_less_than_margins(uint32_t head, EveryTailWorker& me, int16_t* margins, TailPairs& pairs) {
    std::vector<uint32_t>& before = me.touched_counts;
    std::vector<uint32_t>& after = me.control_counts;  // counted over the whole control later
    me.count(me.touched_before, head, pairs, before);
    me.count(me.touched_after, head, pairs, after);
    bool any = false;
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7) {
            if (!(pairs.letters_7[l6] & (1u << l7))) continue;
            int16_t& margin = margins[pair_slot(l6, l7)];
            if (margin > 0) {
                uint32_t most_lost = 0;
                for (uint32_t l5 = 1; l5 < 16; ++l5)
                    for (uint32_t l8 = 1; l8 < 16; ++l8) {
                        const uint32_t tail = (l5 << 12) | (l6 << 8) | (l7 << 4) | l8;
                        most_lost = std::max(most_lost, before[tail] - std::min(before[tail], after[tail]));
                    }
                if (most_lost < static_cast<uint32_t>(margin)) {
                    margin = static_cast<int16_t>(margin - static_cast<int32_t>(most_lost));
                    pairs.letters_7[l6] = static_cast<uint16_t>(pairs.letters_7[l6] & ~(1u << l7));
                    continue;
                }
            }
            any = true;
        }
    return any;
}

// Every word of the head counted in both sets, then the passing ones that generation makes.
// `margins` are the head's kept margins by pair of letters 6 and 7: in a neighbour sweep, a pair
// whose margin exceeds what its words can have lost to the motif (`losses`; null: anything) keeps
// the margin less that loss and is not counted; every pair counted gets the margin of its counts.
void sweep_every_tail(const SweepScope& scope, uint32_t block, const MotifLosses* losses, EveryTailWorker& me,
                      int16_t* margins, BlockWords& out) {
    const uint32_t head = scope.blocks.head_code(block);
    TailPairs pairs = scope.pairs_of(head);
    if (scope.strand_halves)
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t l7 = 1; l7 < 16; ++l7)
                if (!counts_for_its_mirror((head << 16) | (l6 << 8) | (l7 << 4)))
                    pairs.letters_7[l6] = static_cast<uint16_t>(pairs.letters_7[l6] & ~(1u << l7));
    if (scope.neighbour_of) {
        // First against what the whole head can lose; where that leaves a pair to count, against
        // what the pair's own words can lose, when that is cheap to tell.
        const uint32_t head_loss = losses ? losses->by_head[head] : kNoMargin;
        bool refined = false;
        bool any = false;
        for (uint32_t l6 = 1; l6 < 16; ++l6)
            for (uint32_t l7 = 1; l7 < 16; ++l7) {
                if (!(pairs.letters_7[l6] & (1u << l7))) continue;
                int16_t& margin = margins[pair_slot(l6, l7)];
                int32_t left = static_cast<int32_t>(margin) - static_cast<int32_t>(head_loss);
                if (left <= 0 && losses && margin > 0) {
                    if (!refined) refined = pair_losses(*losses, head, me.loss_scratch, me.pair_losses);
                    if (refined)
                        left = static_cast<int32_t>(margin) -
                               static_cast<int32_t>(std::min(head_loss, me.pair_losses[pair_slot(l6, l7)]));
                }
                if (left > 0) {
                    margin = static_cast<int16_t>(left);
                    pairs.letters_7[l6] = static_cast<uint16_t>(pairs.letters_7[l6] & ~(1u << l7));
                } else {
                    any = true;
                }
            }
        if (!any) return;
        if (!me.touched_before.empty() && !skip_pairs_losing_less_than_margins(head, me, margins, pairs)) return;
    }
    me.count(me.positive, head, pairs, me.positive_counts);
    me.count(me.control, head, pairs, me.control_counts);
    const EveryTailKernels& kernels = active_every_tail_kernels();
    const uint32_t n = kernels.passing_tails(me.positive_counts.data(), me.control_counts.data(),
                                             scope.most_control.data(), pairs, me.passing.data(), me.margins);
    for (uint32_t l6 = 1; l6 < 16; ++l6)
        for (uint32_t l7 = 1; l7 < 16; ++l7)
            if (pairs.letters_7[l6] & (1u << l7))
                margins[pair_slot(l6, l7)] =
                    static_cast<int16_t>(std::min<int32_t>(me.margins[(l6 << 4) | l7], INT16_MAX));
    if (n == 0) return;
    me.codes.clear();
    scope.blocks.append_block(block, me.scratch, me.codes);
    // Both ascending: the passing words that generation makes and the sweep wants.
    size_t g = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t code = (head << 16) | me.passing[i];
        while (g < me.codes.size() && me.codes[g] < code) ++g;
        if (g == me.codes.size()) break;
        if (me.codes[g] != code) continue;
        const uint32_t count = me.positive_counts[me.passing[i]], control_count = me.control_counts[me.passing[i]];
        if (scope.wanted(code)) {
            out.codes.push_back(code);
            out.counts.push_back(count);
            out.control_counts.push_back(control_count);
        }
    }
    if (!scope.strand_halves) return;
    // The reverse complements of the passing words, where they are the lower code of the two and
    // so may be what generation makes; their own heads check that.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t code = (head << 16) | me.passing[i];
        const uint32_t count = me.positive_counts[me.passing[i]], control_count = me.control_counts[me.passing[i]];
        const uint32_t mirror = reverse_complement(code);
        if (mirror < code && mirror_counted_apart(code) && scope.wanted(mirror)) {
            out.mirrored.push_back(mirror);
            out.mirrored_counts.push_back(count);
            out.mirrored_control_counts.push_back(control_count);
        }
    }
}

// The words of the head that generation makes, counted one by one: in the positives where the
// counts of their first six positions allow them to pass, in the control where their own does.
void sweep_words(const SweepScope& scope, uint32_t least, uint32_t block, SweepWorker& me, BlockWords& out) {
    const uint32_t head = scope.blocks.head_code(block);
    // No word of a head is in more positive sequences than the head itself, nor more than its
    // first six positions: words that cannot reach the least passing count are neither made nor
    // counted.
    if (me.positive->head_count(head) < least) return;
    me.codes.clear();
    scope.blocks.append_block(block, me.scratch, me.codes);
    if (!me.codes.empty()) {
        const uint32_t* runs = me.positive->run_counts(head);
        size_t n = 0;
        for (const uint32_t code : me.codes) {
            const uint32_t l5 = (code >> 12) & 15u, l6 = (code >> 8) & 15u;
            if (runs[(l5 - 1) * kLetterCodes + (l6 - 1)] >= least && scope.wanted(code)) me.codes[n++] = code;
        }
        me.codes.resize(n);
    }
    me.positive->count(me.codes, me.counts);
    me.hopeful.clear();
    me.hopeful_counts.clear();
    for (size_t i = 0; i < me.codes.size(); ++i) {
        if (scope.most_control[me.counts[i]] < 0) continue;
        me.hopeful.push_back(me.codes[i]);
        me.hopeful_counts.push_back(me.counts[i]);
    }
    if (me.hopeful.empty()) return;
    me.control->count(me.hopeful, me.control_counts);
    for (size_t i = 0; i < me.hopeful.size(); ++i) {
        if (!scope.passes(me.hopeful_counts[i], me.control_counts[i])) continue;
        out.codes.push_back(me.hopeful[i]);
        out.counts.push_back(me.hopeful_counts[i]);
        out.control_counts.push_back(me.control_counts[i]);
    }
}

}  // namespace

void merge_words(std::vector<uint32_t>& codes, std::vector<uint32_t>& counts, std::vector<uint32_t>& control_counts,
                 const std::vector<uint32_t>& more, const std::vector<uint32_t>& more_counts,
                 const std::vector<uint32_t>& more_control_counts) {
    // In place from the back, so that the lists are never held twice: at millions of passing
    // words a merged copy was the peak of the search's memory.
    size_t a = codes.size(), b = more.size();
    for (std::vector<uint32_t>* v : {&codes, &counts, &control_counts}) v->resize(a + b);
    for (size_t k = a + b; b > 0;) {
        --k;
        if (a > 0 && codes[a - 1] > more[b - 1]) {
            --a;
            codes[k] = codes[a];
            counts[k] = counts[a];
            control_counts[k] = control_counts[a];
        } else {
            --b;
            codes[k] = more[b];
            counts[k] = more_counts[b];
            control_counts[k] = more_control_counts[b];
        }
    }
}

void keep_made_words(const CandidateBlocks& blocks, std::vector<uint32_t>& codes, std::vector<uint32_t>& counts,
                     std::vector<uint32_t>& control_counts) {
    std::vector<uint32_t> order(codes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return codes[a] < codes[b]; });
    const auto reorder = [&](std::vector<uint32_t>& v) {
        std::vector<uint32_t> sorted(order.size());
        for (size_t i = 0; i < order.size(); ++i) sorted[i] = v[order[i]];
        v.swap(sorted);
    };
    reorder(codes);
    reorder(counts);
    reorder(control_counts);
    // Blocks are in order of their heads, one per head of four letters.
    std::vector<uint32_t> block_of_head(1u << 16, 0);
    for (uint32_t b = 0; b < kX4CodeCount; ++b) block_of_head[blocks.head_code(b)] = b;
    // Runs of words sharing a head, each checked against its block's generation by one worker.
    std::vector<size_t> runs;
    for (size_t i = 0; i < codes.size(); ++i)
        if (i == 0 || (codes[i] >> 16) != (codes[i - 1] >> 16)) runs.push_back(i);
    runs.push_back(codes.size());
    std::vector<uint8_t> made(codes.size(), 0);
    const uint32_t workers = worker_count();
    std::vector<GenerationScratch> scratch(workers);
    std::vector<std::vector<uint32_t>> block_codes(workers);
    parallel_for(static_cast<uint32_t>(runs.size() - 1), workers, 16, [&](uint32_t begin, uint32_t end, uint32_t w) {
        for (uint32_t r = begin; r < end; ++r) {
            std::vector<uint32_t>& generated = block_codes[w];
            generated.clear();
            blocks.append_block(block_of_head[codes[runs[r]] >> 16], scratch[w], generated);
            for (size_t i = runs[r]; i < runs[r + 1]; ++i)
                made[i] = std::binary_search(generated.begin(), generated.end(), codes[i]) ? 1 : 0;
        }
    });
    size_t n = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (!made[i]) continue;
        codes[n] = codes[i];
        counts[n] = counts[i];
        control_counts[n++] = control_counts[i];
    }
    codes.resize(n);
    counts.resize(n);
    control_counts.resize(n);
}

MotifLosses motif_losses(const SequenceSet& set, uint32_t motif, bool complementary, uint32_t most) {
    MotifLosses losses;
    losses.by_head.assign(1u << 16, 0);
    losses.by_start.resize(256);
    std::vector<int32_t> last_sequence(1u << 16, -1);
    // The letters that hold each nucleotide.
    uint32_t holding[4][8];
    for (uint32_t n = 0; n < 4; ++n)
        for (uint32_t m = 1, i = 0; m < 16; ++m)
            if (m & (1u << n)) holding[n][i++] = m;
    const auto nucleotide = [](uint32_t code, uint32_t position) {  // position 0 first
        return static_cast<uint32_t>(std::countr_zero((code >> (4 * (7 - position))) & 15u));
    };
    std::vector<uint32_t> starts;  // exact first four letters of the sequence's matching windows
    size_t offset = 0;
    for (int32_t s = 0; s < set.count; ++s) {
        const int32_t length = set.lengths[s];
        const uint8_t* letters = set.nucleotides.data() + offset;
        offset += static_cast<size_t>(length);
        starts.clear();
        for (int32_t j = 0; j + static_cast<int32_t>(kMotifLength) <= length; ++j) {
            const uint32_t w = window_word(letters + j);
            if (!window_matches_motif(w, motif, complementary)) continue;
            // The window is counted on the forward strand and, on both strands, as its reverse
            // complement too; either may be a word's window.
            for (const uint32_t x : {w, reverse_complement(w)}) {
                if (x != w && !complementary) break;
                starts.push_back(x >> 16);
                const uint32_t start =
                    nucleotide(x, 0) << 6 | nucleotide(x, 1) << 4 | nucleotide(x, 2) << 2 | nucleotide(x, 3);
                losses.by_start[start].emplace_back(s, static_cast<uint8_t>(nucleotide(x, 5) << 2 | nucleotide(x, 6)));
            }
        }
        if (!starts.empty()) losses.sequences.push_back(s);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (const uint32_t start : starts)
            for (const uint32_t l1 : holding[nucleotide(start << 16, 0)])
                for (const uint32_t l2 : holding[nucleotide(start << 16, 1)])
                    for (const uint32_t l3 : holding[nucleotide(start << 16, 2)])
                        for (const uint32_t l4 : holding[nucleotide(start << 16, 3)]) {
                            const uint32_t head = (l1 << 12) | (l2 << 8) | (l3 << 4) | l4;
                            if (last_sequence[head] == s) continue;
                            last_sequence[head] = s;
                            ++losses.by_head[head];
                        }
    }
    for (uint32_t& lost : losses.by_head) lost = std::min(lost, most);
    return losses;
}

bool pair_losses(const MotifLosses& losses, uint32_t head, std::vector<std::pair<int32_t, uint8_t>>& scratch,
                 uint32_t* out) {
    constexpr size_t kMostWindows = 4096;  // beyond this the head's bound is used as it is
    scratch.clear();
    for (uint32_t start = 0; start < 256; ++start) {
        bool inside = true;
        for (uint32_t g = 0; g < 4; ++g)
            inside = inside && ((head >> (4 * (3 - g))) & (1u << ((start >> (2 * (3 - g))) & 3u))) != 0;
        if (!inside) continue;
        const auto& windows = losses.by_start[start];
        if (scratch.size() + windows.size() > kMostWindows) return false;
        scratch.insert(scratch.end(), windows.begin(), windows.end());
    }
    std::sort(scratch.begin(), scratch.end());
    int32_t last[15 * 15];
    std::fill(last, last + 15 * 15, -1);
    std::fill(out, out + 15 * 15, 0u);
    for (const auto& [sequence, n67] : scratch) {
        const uint32_t n6 = n67 >> 2, n7 = n67 & 3u;
        for (uint32_t l6 = 1; l6 < 16; ++l6) {
            if (!(l6 & (1u << n6))) continue;
            for (uint32_t l7 = 1; l7 < 16; ++l7) {
                if (!(l7 & (1u << n7))) continue;
                const uint32_t slot = (l6 - 1) * 15 + (l7 - 1);
                if (last[slot] == sequence) continue;
                last[slot] = sequence;
                ++out[slot];
            }
        }
    }
    return true;
}

bool counts_every_tail(const FisherSettings& settings, int32_t positives, int32_t control) {
    switch (settings.counting) {
        case WordCounting::every_tail: return true;
        case WordCounting::word_by_word: return false;
        case WordCounting::fastest: break;
    }
    if (static_cast<int64_t>(positives) + control > kMaxEveryTailSequences) return false;
    return settings.max_probability >= 1.0 || !BitsetTable::supports(positives) || !BitsetTable::supports(control);
}

void FisherSearch::sweep(bool masked, const uint32_t* neighbour_of, const MotifLosses* losses,
                         const TouchedControl* touched) {
    Timer timer("fisher_sweep", true);
    if (least_positive_ > static_cast<uint32_t>(positives_.count)) return;  // no word can pass
    const bool complementary = settings_.setup.complementary;
    const CandidateBlocks blocks(settings_.max_probability, model_, complementary);
    const uint32_t motif = neighbour_of ? *neighbour_of : 0;
    // Every word is made only without a chance limit; on both strands a word and its reverse
    // complement then both are, with the same counts.
    const bool strand_halves = settings_.strand_halves && complementary && settings_.max_probability >= 1.0;
    const SweepScope scope{blocks,      most_control_, neighbour_of, complementary ? reverse_complement(motif) : motif,
                           candidates_, strand_halves};
    const uint32_t workers = worker_count();
    // Small and mid-size sets count every word of a head at once, block by block of sequences;
    // larger ones count the words one by one, on bit sets or the grouping engine.
    const bool every_tail = counts_every_tail(settings_, positives_.count, control_.count);
    BlockTables positive_blocks, control_blocks;
    std::unique_ptr<BitsetTable> positive_table, control_table;
    if (every_tail) {
        if (margins_.empty()) margins_.assign(size_t{kX4CodeCount} * kPairSlots, 0);
        positive_blocks = block_tables(positives_, data_, masked, complementary, settings_.block_sequences);
        control_blocks = block_tables(control_, control_data_, masked, complementary, settings_.block_sequences);
    } else {
        positive_table = table_for(positives_, data_, masked, complementary);
        control_table = table_for(control_, control_data_, masked, complementary);
    }
    std::vector<std::unique_ptr<EveryTailWorker>> every_tail_state(workers);
    std::vector<SweepWorker> word_state(workers);
    const uint32_t least = std::max<uint32_t>(least_positive_, 1);
    std::vector<BlockWords> kept(kBlocksPerRound);
    std::vector<uint32_t> codes, counts, control_counts;
    std::vector<uint32_t> mirrored, mirrored_counts, mirrored_control_counts;
    for (uint32_t first = 0; first < kX4CodeCount; first += kBlocksPerRound) {
        const uint32_t round = std::min(kBlocksPerRound, kX4CodeCount - first);
        // A block's index in the round says where its words go.
        const auto sweep_block = [&](uint32_t b, uint32_t w) {
            BlockWords& out = kept[b];
            out.clear();
            const uint32_t block = first + b;
            // Only the words that share a window with the motif, on either strand, are swept when
            // a motif is given; the others keep their counts. Words already kept are recounted
            // elsewhere.
            if (neighbour_of && !scope.shares_motif(blocks.head_code(block) << 16 | 0xFFFFu)) return;
            if (every_tail) {
                if (!every_tail_state[w])
                    every_tail_state[w] = std::make_unique<EveryTailWorker>(positive_blocks, control_blocks, touched);
                sweep_every_tail(scope, block, losses, *every_tail_state[w],
                                 margins_.data() + size_t{block} * kPairSlots, out);
                return;
            }
            SweepWorker& me = word_state[w];
            if (!me.positive) {
                me.positive = std::make_unique<WordCounter>(positive_table.get(), &data_);
                me.control = std::make_unique<WordCounter>(control_table.get(), &control_data_);
            }
            sweep_words(scope, least, block, me, out);
        };
        parallel_for(round, workers, kBlocksPerClaim, [&](uint32_t begin, uint32_t end, uint32_t w) {
            for (uint32_t b = begin; b < end; ++b) sweep_block(b, w);
        });
        if (settings_.setup.observer) settings_.setup.observer->counting(first + round, kX4CodeCount);
        for (uint32_t b = 0; b < round; ++b) {
            codes.insert(codes.end(), kept[b].codes.begin(), kept[b].codes.end());
            counts.insert(counts.end(), kept[b].counts.begin(), kept[b].counts.end());
            control_counts.insert(control_counts.end(), kept[b].control_counts.begin(), kept[b].control_counts.end());
            mirrored.insert(mirrored.end(), kept[b].mirrored.begin(), kept[b].mirrored.end());
            mirrored_counts.insert(mirrored_counts.end(), kept[b].mirrored_counts.begin(),
                                   kept[b].mirrored_counts.end());
            mirrored_control_counts.insert(mirrored_control_counts.end(), kept[b].mirrored_control_counts.begin(),
                                           kept[b].mirrored_control_counts.end());
        }
    }
    if (!mirrored.empty()) {
        keep_made_words(blocks, mirrored, mirrored_counts, mirrored_control_counts);
        merge_words(codes, counts, control_counts, mirrored, mirrored_counts, mirrored_control_counts);
    }
    if (!neighbour_of) {
        candidates_.swap(codes);
        counts_.swap(counts);
        control_counts_.swap(control_counts);
        return;
    }
    // The words that joined were counted on the masked data just now, as a recount would have
    // counted them, so the next recount through split data starts from counts that hold.
    merge_words(candidates_, counts_, control_counts_, codes, counts, control_counts);
}

FisherChoice FisherSearch::select() const {
    FisherChoice best;
    double best_score = -1.0;
    for (size_t i = 0; i < candidates_.size(); ++i) {
        const uint32_t k = counts_[i];
        if (k >= pass_.size() || !(k >= settings_.min_count) || k == 0) continue;
        if (static_cast<int64_t>(control_counts_[i]) > pass_[k]) continue;
        const double s = test_.score(k, control_counts_[i]);
        if (s > best_score) {
            best_score = s;
            best = FisherChoice{candidates_[i], k, control_counts_[i], s};
        }
    }
    return best;
}

SequenceSet sequences_without(const SequenceSet& set, const std::vector<uint32_t>& excluded, bool complementary) {
    SequenceSet out;
    size_t offset = 0;
    for (int32_t s = 0; s < set.count; ++s) {
        const int32_t length = set.lengths[s];
        const uint8_t* letters = set.nucleotides.data() + offset;
        bool holds = false;
        for (int32_t j = 0; j + static_cast<int32_t>(kMotifLength) <= length && !holds; ++j) {
            const uint32_t w = window_word(letters + j);
            for (const uint32_t motif : excluded)
                if (window_matches_motif(w, motif, complementary)) {
                    holds = true;
                    break;
                }
        }
        if (!holds) {
            out.nucleotides.insert(out.nucleotides.end(), letters, letters + length);
            out.lengths.push_back(length);
            ++out.count;
        }
        offset += static_cast<size_t>(length);
    }
    return out;
}

}  // namespace octamotif
