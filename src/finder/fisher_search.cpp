#include "finder/fisher_search.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/grouped_counter.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kBlocksPerRound = 256;  // generation blocks handed out per round
constexpr uint32_t kLetterCodes = 15;      // non-empty IUPAC letters, masks 1 .. 15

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
};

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
}

FisherSearch::~FisherSearch() = default;

FisherChoice FisherSearch::next(const std::vector<uint32_t>& excluded) {
    if (iterations_++ == 0) {
        const bool masked = !excluded.empty();
        if (masked || !BitsetTable::supports(positives_.count)) prepare(settings_.setup, positives_, excluded, data_);
        if (masked || !BitsetTable::supports(control_.count))
            prepare(settings_.setup, control_, excluded, control_data_);
        sweep(masked, nullptr);
        return select();
    }
    if (excluded.empty()) throw std::logic_error("FisherSearch::next: no motif was added since the last call");
    // The kept words, recounted where the new motif took windows away.
    run_counting(settings_.setup, counts_, positives_, candidates_, data_, split_data_, excluded, false);
    run_counting(settings_.setup, control_counts_, control_, candidates_, control_data_, control_split_data_, excluded,
                 false);
    if (settings_.sweep_every_iteration) {
        sweep(true, nullptr);
    } else {
        const uint32_t motif = excluded.back();
        sweep(true, &motif);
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

void FisherSearch::sweep(bool masked, const uint32_t* neighbour_of) {
    Timer timer("fisher_sweep", true);
    const bool complementary = settings_.setup.complementary;
    const std::unique_ptr<BitsetTable> positive_table = table_for(positives_, data_, masked, complementary);
    const std::unique_ptr<BitsetTable> control_table = table_for(control_, control_data_, masked, complementary);
    const CandidateBlocks blocks(settings_.max_probability, model_, complementary);
    const uint32_t least = std::max<uint32_t>(least_positive_, 1);
    const uint32_t workers = worker_count();
    std::vector<SweepWorker> state(workers);
    std::vector<BlockWords> kept(kBlocksPerRound);
    // Only the words that share a window with the motif, on either strand, are swept when a
    // motif is given; the others keep their counts. Words already kept are recounted elsewhere.
    const uint32_t motif = neighbour_of ? *neighbour_of : 0;
    const uint32_t motif_reverse = complementary ? reverse_complement(motif) : motif;
    const auto wanted = [&](uint32_t code) {
        if (!neighbour_of) return true;
        if (!shares_window(code, motif) && !shares_window(code, motif_reverse)) return false;
        return !std::binary_search(candidates_.begin(), candidates_.end(), code);
    };
    std::vector<uint32_t> codes, counts, control_counts;
    if (least_positive_ > static_cast<uint32_t>(positives_.count)) return;  // no word can pass

    for (uint32_t first = 0; first < kX4CodeCount; first += kBlocksPerRound) {
        const uint32_t round = std::min(kBlocksPerRound, kX4CodeCount - first);
        // One block per claim: with a single block the unit of work, its index says where it goes.
        parallel_for(round, workers, 1, [&](uint32_t b, uint32_t, uint32_t w) {
            SweepWorker& me = state[w];
            if (!me.positive) {
                me.positive = std::make_unique<WordCounter>(positive_table.get(), &data_);
                me.control = std::make_unique<WordCounter>(control_table.get(), &control_data_);
            }
            BlockWords& out = kept[b];
            out.codes.clear();
            out.counts.clear();
            out.control_counts.clear();
            const uint32_t block = first + b;
            const uint32_t head = blocks.head_code(block);
            if (neighbour_of && !shares_window(head << 16 | 0xFFFFu, motif) &&
                !shares_window(head << 16 | 0xFFFFu, motif_reverse))
                return;
            // No word of a head is in more positive sequences than the head itself, nor more
            // than its first six positions: words that cannot reach the least passing count
            // are neither made nor counted.
            if (me.positive->head_count(head) < least) return;
            me.codes.clear();
            blocks.append_block(block, me.scratch, me.codes);
            if (!me.codes.empty()) {
                const uint32_t* runs = me.positive->run_counts(head);
                size_t n = 0;
                for (const uint32_t code : me.codes) {
                    const uint32_t l5 = (code >> 12) & 15u, l6 = (code >> 8) & 15u;
                    if (runs[(l5 - 1) * kLetterCodes + (l6 - 1)] >= least && wanted(code)) me.codes[n++] = code;
                }
                me.codes.resize(n);
            }
            me.positive->count(me.codes, me.counts);
            me.hopeful.clear();
            me.hopeful_counts.clear();
            for (size_t i = 0; i < me.codes.size(); ++i) {
                const uint32_t k = me.counts[i];
                if (k < least || !(k >= settings_.min_count)) continue;
                me.hopeful.push_back(me.codes[i]);
                me.hopeful_counts.push_back(k);
            }
            if (me.hopeful.empty()) return;
            me.control->count(me.hopeful, me.control_counts);
            for (size_t i = 0; i < me.hopeful.size(); ++i) {
                if (static_cast<int64_t>(me.control_counts[i]) > pass_[me.hopeful_counts[i]]) continue;
                out.codes.push_back(me.hopeful[i]);
                out.counts.push_back(me.hopeful_counts[i]);
                out.control_counts.push_back(me.control_counts[i]);
            }
        });
        if (settings_.setup.observer) settings_.setup.observer->counting(first + round, kX4CodeCount);
        for (uint32_t b = 0; b < round; ++b) {
            codes.insert(codes.end(), kept[b].codes.begin(), kept[b].codes.end());
            counts.insert(counts.end(), kept[b].counts.begin(), kept[b].counts.end());
            control_counts.insert(control_counts.end(), kept[b].control_counts.begin(), kept[b].control_counts.end());
        }
    }
    if (!neighbour_of) {
        candidates_.swap(codes);
        counts_.swap(counts);
        control_counts_.swap(control_counts);
        return;
    }
    // The words that joined were counted on the masked data just now, as a recount would have
    // counted them, so the next recount through split data starts from counts that hold.
    std::vector<uint32_t> merged, pos, neg;
    merged.reserve(candidates_.size() + codes.size());
    pos.reserve(merged.capacity());
    neg.reserve(merged.capacity());
    size_t a = 0, b = 0;
    while (a < candidates_.size() || b < codes.size()) {
        if (b == codes.size() || (a < candidates_.size() && candidates_[a] < codes[b])) {
            merged.push_back(candidates_[a]);
            pos.push_back(counts_[a]);
            neg.push_back(control_counts_[a++]);
        } else {
            merged.push_back(codes[b]);
            pos.push_back(counts[b]);
            neg.push_back(control_counts[b++]);
        }
    }
    candidates_.swap(merged);
    counts_.swap(pos);
    control_counts_.swap(neg);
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
