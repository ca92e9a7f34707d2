#include "finder/first_sweep.hpp"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/cpu_features.hpp"
#include "base/run_parallel.hpp"
#include "base/timer.hpp"
#include "candidates/cache_plan.hpp"
#include "candidates/candidate_cache.hpp"
#include "candidates/candidate_filters.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/grouped_counter.hpp"
#include "engine/head_windows.hpp"
#include "engine/sequence_blocks.hpp"
#include "engine/sparse_counter.hpp"
#include "engine/tail_closure.hpp"
#include "engine/window_census.hpp"
#include "engine/window_subset_counter.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kBlocksPerRound = 256;        // generation blocks a round hands out
constexpr uint32_t kCacheBlockCodes = 1u << 16;  // codes of the cache file per block
constexpr uint32_t kMaxBandCounts = 4096;        // counts above this are scored without bands

// Counts blocks of codes in one set for one worker: through bit sets, or through grouping
// engines (consecutive codes sharing a head reuse its precalculation), one over the prepared
// data or one per block of sequences of a large set, whose counts add up.
class BlockCounter {
public:
    BlockCounter(const SweepSet& set, const BitsetTable* table, const std::vector<PreparedSet>& blocks,
                 const WindowCensus* census = nullptr, const WindowSubsetTerms* subset_terms = nullptr) {
        if (table) {
            sets_ = std::make_unique<BitsetCounter>(*table);
            set_words_ = table->words();
            return;
        }
        if (subset_terms) {
            // Every count comes from the window subsets; one engine gives the window bounds.
            subsets_ = std::make_unique<WindowSubsetCounter>(*subset_terms);
            add_engine_for(blocks.empty() ? *set.data : blocks.front());
            engines_.front()->use_window_census(census);
            return;
        }
        if (blocks.empty()) add_engine_for(*set.data);
        for (const PreparedSet& block : blocks) add_engine_for(block);
        engines_.front()->use_window_census(census);
        if (census && set.data->count > kSparseFrom) sparse_ = std::make_unique<SparseCounter>(*set.data);
    }

    // The most sequences any code of a head (first four positions) can be in, when known cheaply.
    bool bounds_heads() const { return sets_ != nullptr; }
    uint32_t head_count(uint32_t head) { return sets_->head_count(head); }
    const uint32_t* run_counts(uint32_t head) { return sets_->run_counts(head); }
    const uint64_t* exact_tail_sets(uint32_t head) { return sets_->exact_tail_sets(head); }
    uint32_t set_words() const { return set_words_; }

    void count(const std::vector<uint32_t>& codes, std::vector<uint32_t>& out) {
        out.resize(codes.size());
        if (sets_) {
            sets_->count(codes.data(), codes.size(), out.data());
            return;
        }
        if (subsets_) {
            for (size_t i = 0; i < codes.size(); ++i) out[i] = subsets_->count(codes[i]);
            return;
        }
        const uint32_t head_mask = engines_.front()->head_mask;
        for (size_t i = 0; i < codes.size(); ++i) {
            const bool continues = i + 1 < codes.size() && ((codes[i] ^ codes[i + 1]) & head_mask) == 0;
            out[i] = engine_count(codes[i], continues);
        }
    }

    // Counts, on the grouping engines, the codes (probabilities p) that may still pass `filter`,
    // into `kept`, `kept_p` and `out`. A code is left out uncounted when its probability is above
    // the pass limit of a bound of its count: its live windows, or, once its head's flag sets are
    // built, the sum of the counts its count is merged from. No count up to the bound passes.
    // The live windows of the codes may be given (`windows_of_codes`, one per code) when known
    // already. On blocks of sequences a code is counted block by block and given up once the
    // blocks left cannot lift its count to one that may pass.
    void count_bounded(const std::vector<uint32_t>& codes, const std::vector<double>& p, const ScoreFilter& filter,
                       std::vector<uint32_t>& kept, std::vector<double>& kept_p, std::vector<uint32_t>& out,
                       const uint64_t* windows_of_codes = nullptr) {
        kept.clear();
        kept_p.clear();
        out.clear();
        GroupedCounter& first = *engines_.front();
        const uint32_t head_mask = first.head_mask;
        const bool grouped = first.suffix > 0;
        const auto limit_of = [&](uint64_t bound) { return pass_limit_of(filter, bound); };
        alive_.clear();
        alive_windows_.clear();
        alive_codes_.clear();
        for (size_t i = 0; i < codes.size(); ++i) {
            const uint64_t windows = windows_of_codes ? windows_of_codes[i] : first.window_bound(codes[i]);
            // A probability that is not a number compares false and stays.
            if (p[i] > limit_of(windows)) continue;
            if (subsets_) {
                kept.push_back(codes[i]);
                kept_p.push_back(p[i]);
                out.push_back(subsets_->count(codes[i]));
                continue;
            }
            alive_.push_back(static_cast<uint32_t>(i));
            alive_windows_.push_back(windows);
            alive_codes_.push_back(codes[i]);
        }
        size_t group_end = 0;
        bool sparse = false;
        for (size_t j = 0; j < alive_.size(); ++j) {
            const uint32_t i = alive_[j];
            if (j == group_end) {
                group_end = j + 1;
                while (group_end < alive_.size() && ((codes[i] ^ codes[alive_[group_end]]) & head_mask) == 0)
                    ++group_end;
                sparse = sparse_ && takes_sparse(codes[i], j, group_end);
            }
            if (sparse) {
                kept.push_back(codes[i]);
                kept_p.push_back(p[i]);
                out.push_back(sparse_->count_motif(codes[i]));
                continue;
            }
            // The next code still to count shares the head: the group is worth its flag sets.
            const bool continues = j + 1 < alive_.size() && ((codes[i] ^ codes[alive_[j + 1]]) & head_mask) == 0;
            const uint32_t head = codes[i] & head_mask;
            if (grouped && engines_.size() > 1 && (head == first.precalc_head || continues)) {
                // Every code of the head left takes this path once the flag sets are built.
                count_group_in_blocks(codes, p, filter, j, group_end, kept, kept_p, out);
                j = group_end - 1;
                continue;
            }
            // A set of one block: the bound of the merged counts settles the code before it is counted.
            if (grouped && (head == first.precalc_head || continues)) {
                if (head != first.precalc_head) first.precalc(head);
                if (p[i] > limit_of(first.count_bound(codes[i]))) continue;
            }
            kept.push_back(codes[i]);
            kept_p.push_back(p[i]);
            out.push_back(engine_count(codes[i], continues));
        }
    }

private:
    void add_engine_for(const PreparedSet& d) {
        engines_.push_back(
            std::make_unique<GroupedCounter>(d.codes, d.sequence_ids, d.count, d.bounds_by_mask, d.prefix, d.suffix));
        engines_.back()->pin_by_nucleotide();  // the sweep takes heads in ascending order
        block_sequences_.push_back(static_cast<uint64_t>(std::max(d.count, 0)));
        set_sequences_ += block_sequences_.back();
    }

    // The pass limit of a count bound, which may exceed what a count holds.
    static double pass_limit_of(const ScoreFilter& filter, uint64_t bound) {
        return filter.pass_limit(static_cast<uint32_t>(std::min<uint64_t>(bound, UINT32_MAX)));
    }

    // Whether the alive codes [begin, end) of one head are counted on the sparse engine: a lone
    // code is, a group whose flag sets are built already is not, others when it reads less.
    bool takes_sparse(uint32_t code, size_t begin, size_t end) {
        GroupedCounter& first = *engines_.front();
        if ((code & first.head_mask) == first.precalc_head) return false;
        if (end - begin == 1) return true;
        HeadCosts costs;
        for (size_t j = begin; j < end; ++j) {
            costs.code_windows += alive_windows_[j];
            costs.merged_sets += first.merged_sets(alive_codes_[j]);
        }
        for (const auto& engine : engines_) costs.flag_words += engine->flag_words();
        costs.head_windows = first.head_window_count(code);
        costs.tails = static_cast<uint64_t>(first.suffix_count);
        return octamotif::sparse_is_cheaper(costs);
    }

    // Counts the alive codes [begin, end) of one head on the flag sets of every block: those not
    // too probable to pass with the sum of their blocks' bounds, block by block, each given up
    // once the blocks still to count cannot lift it to its least passing count. The codes are
    // counted one block at a time, all of them, so that the block's flag sets and partial unions
    // stay in cache while they are read (taken code by code, every block's sets were read again
    // for each code). The kept codes join in code order.
    void count_group_in_blocks(const std::vector<uint32_t>& codes, const std::vector<double>& p,
                               const ScoreFilter& filter, size_t begin, size_t end, std::vector<uint32_t>& kept,
                               std::vector<double>& kept_p, std::vector<uint32_t>& out) {
        const size_t n = end - begin, blocks = engines_.size();
        GroupedCounter& first = *engines_.front();
        const uint32_t head = codes[alive_[begin]] & first.head_mask;
        // One bound over all blocks first, from the blocks' counts by piece added up; a block's own
        // share is summed only when the code is counted there.
        tail_totals_.assign(first.precalc_counts.size(), 0);
        piece_totals_.assign(4 * first.precalc_counts.size(), 0);
        for (const auto& engine : engines_) {
            if (head != engine->precalc_head) engine->precalc(head);
            engine->add_counts_to(tail_totals_.data(), piece_totals_.data());
        }
        group_counts_.assign(n, 0);
        group_rest_.assign(n, 0);
        group_needed_.assign(n, 0);
        group_counted_.assign(n, 0);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t i = alive_[begin + k];
            const uint64_t sum = first.sum_of_totals(tail_totals_.data(), piece_totals_.data(), codes[i]);
            if (p[i] > pass_limit_of(filter, std::min<uint64_t>(sum, set_sequences_))) continue;
            group_rest_[k] = sum;
            group_needed_[k] = filter.least_passing_count(p[i]);
            group_counted_[k] = 1;
        }
        uint64_t sequences_left = set_sequences_;
        for (size_t e = 0; e < blocks; ++e) {
            GroupedCounter& engine = *engines_[e];
            sequences_left -= block_sequences_[e];
            for (size_t k = 0; k < n; ++k) {
                if (!group_counted_[k]) continue;
                const uint32_t code = codes[alive_[begin + k]];
                group_counts_[k] += engine.count_motif(code, true);
                group_rest_[k] -= engine.count_sum(code);
                // The blocks still to count hold at most the sum of their pieces, and no more
                // than their sequences.
                if (group_counts_[k] + std::min(group_rest_[k], sequences_left) < group_needed_[k])
                    group_counted_[k] = 0;
            }
        }
        for (size_t k = 0; k < n; ++k) {
            if (!group_counted_[k]) continue;
            const uint32_t i = alive_[begin + k];
            kept.push_back(codes[i]);
            kept_p.push_back(p[i]);
            out.push_back(static_cast<uint32_t>(group_counts_[k]));
        }
    }

    uint32_t engine_count(uint32_t code, bool continues) {
        uint32_t total = 0;
        for (const auto& engine : engines_) total += engine->count_motif(code, continues);
        return total;
    }

    // Scratch of count_group_in_blocks: the blocks' counts by exact tail and by piece added up,
    // and by code of the group: counts so far, the sum bound of the blocks still to count, least
    // passing counts, and whether still counted.
    std::vector<uint32_t> tail_totals_, piece_totals_;
    std::vector<uint64_t> block_sequences_;  // sequences of each engine's block
    uint64_t set_sequences_ = 0;
    std::vector<uint64_t> group_counts_, group_rest_;
    std::vector<uint32_t> group_needed_;
    std::vector<uint8_t> group_counted_;
    std::vector<uint32_t> alive_;          // scratch of count_bounded: the codes the window bound leaves
    std::vector<uint64_t> alive_windows_;  // and their live windows
    std::vector<uint32_t> alive_codes_;    // and their codes
    std::unique_ptr<SparseCounter> sparse_;
    std::unique_ptr<BitsetCounter> sets_;
    std::unique_ptr<WindowSubsetCounter> subsets_;
    uint32_t set_words_ = 0;
    std::vector<std::unique_ptr<GroupedCounter>> engines_;
};

// Where the candidates come from: generated block by block, or read from the cache file.
class CandidateSource {
public:
    CandidateSource(const SweepSettings& settings, const StatModel& model) {
        if (!settings.cache_path.empty()) {
            // A cache file is checked whole before any of it is used; one that is no candidate list
            // of this job's settings is left alone.
            const CachePlan plan = plan_cache(settings.cache_path, settings.cache_settings);
            if (!plan.warning.empty()) std::cerr << plan.warning << std::endl;
            if (plan.use == CachePlan::Use::read) {
                cache_in_.open(settings.cache_path, std::ios::binary | std::ios::ate);
                if (cache_in_.is_open()) {
                    const std::streamoff size = cache_in_.tellg();
                    cache_codes_left_ = size > 0 ? static_cast<uint64_t>(size) / sizeof(uint32_t) : 0;
                    cache_codes_total_ = cache_codes_left_;
                    cache_in_.seekg(0);
                }
            }
            if (plan.use == CachePlan::Use::write) {
                // A list made here is saved as it is made, to a temporary file that becomes the
                // cache file only when the list is complete and only where nothing else is by then;
                // a file that cannot be written is left alone, silently.
                save_cache_settings(settings.cache_path, settings.cache_settings);
                save_timer_.emplace("serialize_vector_32bit", false, settings.console);
                cache_out_ = std::make_unique<AtomicFile>(settings.cache_path, AtomicFile::Existing::keep);
            }
        }
        reading_ = cache_codes_left_ > 0;
        if (!reading_)
            blocks_ = std::make_unique<CandidateBlocks>(settings.max_random_presence, model, settings.complementary);
    }

    bool reading() const { return reading_; }
    // How far the candidates have come, in blocks or codes, out of how many.
    uint64_t done() const { return reading_ ? cache_codes_total_ - cache_codes_left_ : next_block_; }
    uint64_t total() const { return reading_ ? cache_codes_total_ : kX4CodeCount; }
    bool saving() const { return save_timer_.has_value(); }

    // Next round of blocks: generation block indices [first, first + count), or cache codes read
    // into `read` (one vector per block). False when the candidates are exhausted.
    bool next_round(uint32_t& first, uint32_t& count, std::vector<std::vector<uint32_t>>& read) {
        if (!reading_) {
            if (next_block_ >= kX4CodeCount) return false;
            first = next_block_;
            count = std::min(kBlocksPerRound, kX4CodeCount - next_block_);
            next_block_ += count;
            return true;
        }
        if (cache_codes_left_ == 0) return false;
        read.clear();
        while (cache_codes_left_ > 0 && read.size() < kBlocksPerRound) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCacheBlockCodes, cache_codes_left_));
            std::vector<uint32_t> codes(n);
            cache_in_.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(n * sizeof(uint32_t)));
            // A file that shrank since its size was taken ends the list where it ends.
            const size_t got = static_cast<size_t>(cache_in_.gcount()) / sizeof(uint32_t);
            codes.resize(got);
            cache_codes_left_ = got < n ? 0 : cache_codes_left_ - n;
            if (!codes.empty()) read.push_back(std::move(codes));
        }
        first = 0;
        count = static_cast<uint32_t>(read.size());
        return count > 0;
    }

    // Generates block `block`, less the codes above probability `cap` and, with `runs_wanted` (225
    // flags, null: all; only where runs_sorted()), the runs of 225 codes whose flag is 0. A list
    // that is being saved is made whole.
    void generate(uint32_t block, GenerationScratch& scratch, std::vector<uint32_t>& out, double cap,
                  const uint8_t* runs_wanted = nullptr) const {
        out.clear();
        if (saving()) {
            blocks_->append_block(block, scratch, out);
            return;
        }
        blocks_->append_block(block, scratch, out, cap, runs_wanted);
    }
    // Whether generated blocks can be taken run by run (see CandidateBlocks::runs_by_seven).
    bool runs_sorted() const { return !reading_ && blocks_->runs_sorted(); }
    void runs_by_seven(uint32_t block, RunBySeven* runs) const { blocks_->runs_by_seven(block, runs); }
    uint32_t head_code(uint32_t block) const { return blocks_->head_code(block); }

    void save(const std::vector<uint32_t>& codes) {
        if (cache_out_ && !codes.empty()) cache_out_->write(codes.data(), codes.size() * sizeof(uint32_t));
    }

    // Puts the saved file in place and prints its timer line.
    void finish() {
        if (cache_out_) cache_out_->commit();
        cache_out_.reset();
        save_timer_.reset();
    }

private:
    bool reading_ = false;
    std::ifstream cache_in_;
    uint64_t cache_codes_left_ = 0;
    uint64_t cache_codes_total_ = 0;
    std::unique_ptr<AtomicFile> cache_out_;
    std::optional<Timer> save_timer_;
    std::unique_ptr<CandidateBlocks> blocks_;
    uint32_t next_block_ = 0;
};

struct BlockResult {
    std::vector<uint32_t> codes;
    std::vector<uint32_t> counts;
};

// Per-worker state kept across rounds.
struct SweepWorker {
    std::unique_ptr<BlockCounter> positive;
    std::unique_ptr<BlockCounter> contrast;
    GenerationScratch scratch;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> passed;
    std::vector<uint32_t> passed_counts;
    std::vector<uint32_t> contrast_counts;
    std::vector<uint32_t> lows;
    std::vector<double> probabilities;
    std::vector<uint32_t> maybe;
    std::vector<uint32_t> run_codes;  // codes left after the bound by their first six positions
    std::vector<double> run_probabilities;
    std::unique_ptr<TailClosure> tails;         // the tail sets of the head, on the bit-set path
    std::unique_ptr<HeadWindows> head_windows;  // the live windows of the head's tails, on the grouping engine
    std::vector<uint32_t> head_codes;           // scratch of sweep_by_runs: one block's codes, by run
    std::vector<double> head_probabilities;
    std::vector<uint32_t> head_counts;
    std::vector<uint32_t> order;
    std::vector<uint64_t> code_windows;                        // the live windows of each code, on the grouping engine
    uint8_t runs_wanted[CandidateBlocks::kRunsPerBlock] = {};  // the runs of a block worth making
};

// Keeps the codes (all of one head) whose probability does not rule them out with the count of
// their first six positions followed by NN, which no code with those positions exceeds.
const std::vector<uint32_t>& drop_by_run_counts(BlockCounter& counter, const ScoreFilter& filter,
                                                const std::vector<uint32_t>& codes, SweepWorker& me) {
    me.run_codes.resize(codes.size());
    me.run_probabilities.resize(codes.size());
    size_t kept = 0;
    for (size_t i = 0; i < codes.size();) {
        const uint32_t head = codes[i] >> 16;
        const uint32_t* runs = counter.run_counts(head);
        // The pass limit of each pair of letters of positions 5 and 6; an empty letter counts 0.
        double limit[16 * 16];
        for (uint32_t l5 = 0; l5 < 16; ++l5)
            for (uint32_t l6 = 0; l6 < 16; ++l6)
                limit[l5 * 16 + l6] =
                    l5 && l6 ? filter.pass_limit(runs[(l5 - 1) * 15 + (l6 - 1)]) : filter.pass_limit(0);
        for (; i < codes.size() && codes[i] >> 16 == head; ++i) {
            const double p = me.probabilities[i];
            me.run_codes[kept] = codes[i];
            me.run_probabilities[kept] = p;
            // A probability that is not a number compares false and stays.
            kept += p > limit[(codes[i] >> 8) & 0xFFu] ? 0 : 1;
        }
    }
    me.run_codes.resize(kept);
    me.run_probabilities.resize(kept);
    return me.run_codes;
}

// motif_probability_x4 of every code, one model call per run of codes sharing their high half.
void block_probabilities(const StatModel& model, const std::vector<uint32_t>& codes, std::vector<uint32_t>& lows,
                         std::vector<double>& out) {
    out.resize(codes.size());
    lows.resize(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) lows[i] = codes[i] & 0xFFFFu;
    for (size_t i = 0; i < codes.size();) {
        const uint32_t high = codes[i] >> 16;
        size_t end = i + 1;
        while (end < codes.size() && codes[end] >> 16 == high) ++end;
        model.block_probabilities_x4(high, lows.data() + i, static_cast<uint32_t>(end - i), out.data() + i);
        i = end;
    }
}

std::unique_ptr<BitsetTable> set_table_for(const SweepSet& set) {
    if (sweep_uses_sets(*set.sequences)) return std::make_unique<BitsetTable>(*set.sequences, set.complementary);
    if (!set.data) throw std::logic_error("run_first_sweep: a set of this size needs prepared data");
    return nullptr;
}

// What the workers of one round share: the filters, the candidate source, the counting inputs and
// the round's blocks.
struct SweepRound {
    const StatModel& model;
    const ScoreFilter& score_filter;
    const ContrastFilter* contrast_filter;  // null: no contrast set
    CandidateSource& source;
    const SweepSet& positive;
    const SweepSet& contrast;
    const BitsetTable* positive_table;
    const BitsetTable* contrast_table;
    const std::vector<PreparedSet>& positive_blocks;  // blocks of sequences of a large set
    const std::vector<PreparedSet>& contrast_blocks;
    const WindowCensus* census;                 // the grouping engine's bounds by live windows
    const WindowSubsetTerms* positive_subsets;  // the window subsets of a set of very short sequences
    const WindowSubsetTerms* contrast_subsets;
    std::vector<std::vector<uint32_t>> read;
    std::vector<std::vector<uint32_t>> made;  // generated codes kept for the cache file
    std::vector<BlockResult> kept;
    uint32_t first = 0;  // the round's first block
    uint32_t count = 0;  // blocks in the round
};

// The codes of generation block h that may pass the score filter, ascending, into me.run_codes,
// me.run_probabilities and me.counts, on the bit-set path. Each run of 225 makes only its codes
// not too probable to pass with the count of their first six positions followed by NN, and each
// group of 15 of them (one letter of position 7) only those not too probable to pass with the
// count of their first seven positions followed by N: no code exceeds either. Each code made is
// then counted through the head's tail closure and put through the prefilter.
void sweep_by_runs(const SweepRound& round, uint32_t h, SweepWorker& me) {
    const ScoreFilter& filter = round.score_filter;
    BlockCounter& counter = *me.positive;
    const uint32_t head = round.source.head_code(h);
    me.run_codes.clear();
    me.run_probabilities.clear();
    me.counts.clear();
    if (me.head_codes.size() != kX4CodeCount) {
        me.head_codes.resize(kX4CodeCount);
        me.head_probabilities.resize(kX4CodeCount);
    }
    const uint32_t* runs = counter.run_counts(head);
    bool closed = false;
    uint32_t n = 0;
    RunBySeven block_runs[CandidateBlocks::kRunsPerBlock];
    round.source.runs_by_seven(h, block_runs);
    for (uint32_t r = 0; r < CandidateBlocks::kRunsPerBlock; ++r) {
        const RunBySeven& run = block_runs[r];
        const double run_cap = std::min(filter.pass_limit(runs[r]), run.limit);
        if (!(run.least_probability(0) <= run_cap)) continue;  // the run makes nothing
        if (!closed) {
            if (!me.tails) me.tails = std::make_unique<TailClosure>(counter.set_words());
            me.tails->close(counter.exact_tail_sets(head));
            closed = true;
        }
        // The counts of the first six positions followed by each letter of position 7 and N.
        uint32_t sevens[16];
        me.tails->count_sevens(run.low_base, sevens);
        // The groups (letters of position 7) that make a code, as bits, worked out without branches.
        double caps[16];
        uint32_t making = 0;
        for (uint32_t l7 = 1; l7 < 16; ++l7) {
            caps[l7] = std::min(run_cap, filter.pass_limit(sevens[l7]));
            making |= (run.least_probability(l7) <= caps[l7] ? 1u : 0u) << l7;
        }
        for (; making != 0; making &= making - 1) {
            const uint32_t l7 = static_cast<uint32_t>(std::countr_zero(making));
            n += group_candidates(run, l7, caps[l7], me.head_codes.data() + n, me.head_probabilities.data() + n);
        }
    }
    if (n == 0) return;
    // The runs' codes come by probability: those that may pass are put back in code order.
    me.head_counts.resize(n);
    me.tails->count_tails(me.head_codes.data(), n, me.head_counts.data());
    me.order.resize(n);
    me.order.resize(filter.prefilter(me.head_probabilities.data(), me.head_counts.data(), n, me.order.data()));
    std::sort(me.order.begin(), me.order.end(),
              [&](uint32_t a, uint32_t b) { return me.head_codes[a] < me.head_codes[b]; });
    for (const uint32_t i : me.order) {
        me.run_codes.push_back(me.head_codes[i]);
        me.run_probabilities.push_back(me.head_probabilities[i]);
        me.counts.push_back(me.head_counts[i]);
    }
}

// The live windows of the head of generation block h with every tail, into me.head_windows, and,
// where generated runs are sorted, the runs of 225 codes of the block worth making into
// me.runs_wanted: those whose least probable code is not too probable to pass with the windows of
// the run's first six positions followed by NN (or the number of sequences when that is less),
// which no code of the run exceeds. Returns whether the runs were planned.
bool plan_by_head_windows(const SweepRound& round, uint32_t h, SweepWorker& me) {
    if (!me.head_windows) me.head_windows = std::make_unique<HeadWindows>();
    uint32_t exact[256];
    round.census->head_windows(round.source.head_code(h) << 16, 4, exact);
    me.head_windows->close(exact);
    if (!round.source.runs_sorted()) return false;
    const uint64_t sequences = static_cast<uint64_t>(round.positive.data->count);
    RunBySeven block_runs[CandidateBlocks::kRunsPerBlock];
    round.source.runs_by_seven(h, block_runs);
    for (uint32_t r = 0; r < CandidateBlocks::kRunsPerBlock; ++r) {
        const RunBySeven& run = block_runs[r];
        const uint64_t windows = me.head_windows->windows(run.low_base | 0xFFu);
        const double cap = round.score_filter.pass_limit(static_cast<uint32_t>(std::min(windows, sequences)));
        me.runs_wanted[r] = run.least_probability(0) <= std::min(cap, run.limit) ? 1 : 0;
    }
    return true;
}

// Keeps the codes of a generation block (probabilities p) that are not too probable to pass
// with the live windows of their motif (me.head_windows, of the block's head), or the number of
// sequences when that is less: no count exceeds either. The windows of the codes kept go to
// me.code_windows.
void drop_by_head_windows(const SweepRound& round, std::vector<uint32_t>& codes, std::vector<double>& p,
                          SweepWorker& me) {
    const HeadWindows& windows = *me.head_windows;
    const uint64_t sequences = static_cast<uint64_t>(round.positive.data->count);
    const ScoreFilter& filter = round.score_filter;
    me.code_windows.resize(codes.size());
    size_t kept = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint64_t code_windows = windows.windows(codes[i]);
        codes[kept] = codes[i];
        p[kept] = p[i];
        me.code_windows[kept] = code_windows;
        // A probability that is not a number compares false and stays.
        kept += p[i] > filter.pass_limit(static_cast<uint32_t>(std::min(code_windows, sequences))) ? 0 : 1;
    }
    codes.resize(kept);
    p.resize(kept);
    me.code_windows.resize(kept);
}

// The block count: block b of the round is read or generated, counted in the positive set, and
// filtered by score (and by the contrast set); the survivors go to round.kept[b].
void count_block(SweepRound& round, uint32_t b, SweepWorker& me) {
    const ScoreFilter& score_filter = round.score_filter;
    CandidateSource& source = round.source;
    if (!me.positive) {
        me.positive = std::make_unique<BlockCounter>(round.positive, round.positive_table, round.positive_blocks,
                                                     round.census, round.positive_subsets);
        if (round.contrast_filter)
            me.contrast = std::make_unique<BlockCounter>(round.contrast, round.contrast_table, round.contrast_blocks,
                                                         nullptr, round.contrast_subsets);
    }
    std::vector<uint32_t>& codes = source.reading() ? round.read[b] : me.codes;
    const std::vector<uint32_t>* counted = &codes;
    const std::vector<double>* probabilities = &me.probabilities;
    if (!source.saving() && source.runs_sorted() && me.positive->bounds_heads()) {
        // On the bit-set path a list that is not saved is made run by run.
        sweep_by_runs(round, round.first + b, me);
        counted = &me.run_codes;
        probabilities = &me.run_probabilities;
    } else {
        // On the grouping engine a generated list that is not saved is bounded by live windows.
        const bool by_head_windows = round.census && !source.reading() && !source.saving();
        if (!source.reading()) {
            // No code of a head is in more sequences than the head itself: codes too probable to
            // pass with that count are not made at all; nor, on the grouping engine, the runs of
            // codes too probable to pass with their windows.
            double cap = std::numeric_limits<double>::infinity();
            if (me.positive->bounds_heads())
                cap = score_filter.pass_limit(me.positive->head_count(source.head_code(round.first + b)));
            const uint8_t* runs_wanted = nullptr;
            if (by_head_windows && plan_by_head_windows(round, round.first + b, me)) runs_wanted = me.runs_wanted;
            source.generate(round.first + b, me.scratch, codes, cap, runs_wanted);
        }
        block_probabilities(round.model, codes, me.lows, me.probabilities);
        // The codes left to count: on the bit-set path, those not too probable to pass with the
        // count of their first six positions; on the grouping engine, those not too probable to
        // pass with the bound of their count.
        if (me.positive->bounds_heads()) {
            if (!codes.empty()) {
                counted = &drop_by_run_counts(*me.positive, score_filter, codes, me);
                probabilities = &me.run_probabilities;
            }
            me.positive->count(*counted, me.counts);
        } else {
            if (by_head_windows) drop_by_head_windows(round, codes, me.probabilities, me);
            me.positive->count_bounded(codes, me.probabilities, score_filter, me.run_codes, me.run_probabilities,
                                       me.counts, by_head_windows ? me.code_windows.data() : nullptr);
            counted = &me.run_codes;
            probabilities = &me.run_probabilities;
        }
    }
    const std::vector<double>& p = *probabilities;
    me.passed.clear();
    me.passed_counts.clear();
    me.maybe.resize(counted->size());
    const size_t maybe = score_filter.prefilter(p.data(), me.counts.data(), counted->size(), me.maybe.data());
    for (size_t j = 0; j < maybe; ++j) {
        const uint32_t i = me.maybe[j];
        if (!score_filter.passes((*counted)[i], p[i], me.counts[i])) continue;
        me.passed.push_back((*counted)[i]);
        me.passed_counts.push_back(me.counts[i]);
    }
    BlockResult& out = round.kept[b];
    out.codes.clear();
    out.counts.clear();
    if (round.contrast_filter && !me.passed.empty()) {
        me.contrast->count(me.passed, me.contrast_counts);
        for (size_t i = 0; i < me.passed.size(); ++i) {
            if (!round.contrast_filter->keeps(me.passed[i], me.contrast_counts[i])) continue;
            out.codes.push_back(me.passed[i]);
            out.counts.push_back(me.passed_counts[i]);
        }
    } else {
        out.codes.assign(me.passed.begin(), me.passed.end());
        out.counts.assign(me.passed_counts.begin(), me.passed_counts.end());
    }
    if (source.saving()) round.made[b].swap(codes);
}

// The merge: the round's blocks in ascending order join the result (and the cache file).
void merge_round(SweepRound& round, SweepResult& result) {
    for (uint32_t b = 0; b < round.count; ++b) {
        if (round.source.saving()) round.source.save(round.made[b]);
        result.candidates.insert(result.candidates.end(), round.kept[b].codes.begin(), round.kept[b].codes.end());
        result.counts.insert(result.counts.end(), round.kept[b].counts.begin(), round.kept[b].counts.end());
    }
}

}  // namespace

bool sweep_uses_sets(const SequenceSet& set) { return BitsetTable::supports(set.count); }

SweepResult run_first_sweep(const SweepSettings& settings, const SweepSet& positive, const StatModel& model,
                            const SweepSet& contrast, const StatModel* contrast_model) {
    Timer timer("run_first_sweep", true);
    const int32_t n = positive.sequences->count;
    const uint32_t band_counts = static_cast<uint32_t>(std::min<int64_t>(n, kMaxBandCounts)) + 1;
    // Limits by count: the bit-set path knows how many sequences a head is in, the grouping engine
    // a bound of each count.
    const uint32_t limit_counts = static_cast<uint32_t>(n) + 1;
    const ScoreFilter score_filter(model, settings.min_score, settings.min_count, band_counts, limit_counts);
    std::optional<ContrastFilter> contrast_filter;
    if (contrast_model) contrast_filter.emplace(*contrast_model, settings.max_contrast_score, settings.binomial);

    const std::unique_ptr<BitsetTable> positive_table = set_table_for(positive);
    // The grouping engine's bounds by live windows, one table shared by the workers; the blocks of
    // sequences of a large set, each counted by an engine of its own.
    std::unique_ptr<WindowCensus> census;
    std::vector<PreparedSet> positive_blocks, contrast_blocks;
    if (!positive_table) {
        census = std::make_unique<WindowCensus>(*positive.data);
        positive_blocks =
            split_into_blocks(*positive.data, block_sequences_for(positive.data->count, second_level_cache_bytes()));
    }
    std::unique_ptr<BitsetTable> contrast_table;
    if (contrast_filter) contrast_table = set_table_for(contrast);
    if (contrast_filter && !contrast_table)
        contrast_blocks =
            split_into_blocks(*contrast.data, block_sequences_for(contrast.data->count, second_level_cache_bytes()));
    // Sets of many very short sequences are counted through the subsets of each one's windows.
    std::optional<WindowSubsetTerms> positive_subsets, contrast_subsets;
    if (!positive_table && suits_window_subsets(*positive.data, settings.window_subsets_above))
        positive_subsets = window_subset_terms(*positive.data);
    if (contrast_filter && !contrast_table && suits_window_subsets(*contrast.data, settings.window_subsets_above))
        contrast_subsets = window_subset_terms(*contrast.data);

    CandidateSource source(settings, model);
    const uint32_t workers = worker_count();
    std::vector<SweepWorker> state(workers);
    SweepRound round{model,
                     score_filter,
                     contrast_filter ? &*contrast_filter : nullptr,
                     source,
                     positive,
                     contrast,
                     positive_table.get(),
                     contrast_table.get(),
                     positive_blocks,
                     contrast_blocks,
                     census.get(),
                     positive_subsets ? &*positive_subsets : nullptr,
                     contrast_subsets ? &*contrast_subsets : nullptr,
                     {},
                     std::vector<std::vector<uint32_t>>(kBlocksPerRound),
                     std::vector<BlockResult>(kBlocksPerRound)};

    SweepResult result;
    while (source.next_round(round.first, round.count, round.read)) {
        parallel_for(round.count, workers, 1, [&](uint32_t begin, uint32_t end, uint32_t w) {
            for (uint32_t b = begin; b < end; ++b) count_block(round, b, state[w]);
        });
        if (settings.observer) settings.observer->counting(source.done(), source.total());
        merge_round(round, result);
    }
    source.finish();
    result.candidates.shrink_to_fit();
    result.counts.shrink_to_fit();
    return result;
}

}  // namespace octamotif
