// The discriminative search against a plain loop over all 15^8 words (counts of every word in
// both sets, the same score and the same tie rule), at 1, 2 and 3 workers; later iterations
// against sweeping every word again; the first pass's set reduction against a direct scan.
#include "finder/fisher_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/run_parallel.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "codes/shifted_motifs.hpp"
#include "engine/bitset_counter.hpp"
#include "input/dinucleotide_shuffle.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/sanitizers.hpp"
#include "support/sets.hpp"
#include "support/workers.hpp"

namespace octamotif {
namespace {

using test_support::kSanitized;
using test_support::WorkerOverride;

struct Sets {
    std::vector<std::string> positive_texts, control_texts;
    SequenceSet positives, control;
    std::unique_ptr<StatModel> model;
};

Sets make_sets(uint32_t seed, size_t n_pos, size_t n_neg, size_t length, const std::string& motif, double share) {
    Sets s;
    s.positive_texts = test_support::planted_set(seed, n_pos, length, motif, share);
    s.control_texts =
        test_support::random_sequences(static_cast<uint32_t>(n_neg), static_cast<uint32_t>(length), seed + 1);
    s.positives = parse_sequences(s.positive_texts);
    s.control = parse_sequences(s.control_texts);
    s.model = std::make_unique<NucleotideModel>(s.positive_texts, true, true, 0.0);
    return s;
}

// The best word by definition: every candidate word the generation makes under the chance-presence
// limit, counted in both sets, scored, the highest score of at least min_score winning and the
// lowest code winning a tie. The generation's blocks are shared out to workers, each keeping the
// best of its blocks; the blocks' bests are compared in order.
FisherChoice plain_best(const Sets& s, double min_score, double max_probability) {
    const BitsetTable pos_table(s.positives, true), neg_table(s.control, true);
    const FisherTest test(static_cast<uint32_t>(s.positives.count), static_cast<uint32_t>(s.control.count));
    std::vector<std::vector<double>> score(s.positives.count + 1, std::vector<double>(s.control.count + 1));
    for (int32_t kp = 0; kp <= s.positives.count; ++kp)
        for (int32_t kn = 0; kn <= s.control.count; ++kn) score[kp][kn] = test.score(kp, kn);
    const CandidateBlocks blocks(max_probability, *s.model, true);
    std::vector<FisherChoice> per_block(kX4CodeCount);
    SafeCounter counter(kX4CodeCount);
    run_parallel(worker_count(), [&](uint32_t) {
        BitsetCounter pos(pos_table), neg(neg_table);
        GenerationScratch scratch;
        std::vector<uint32_t> codes, kp, kn;
        for (Claim c = counter.claim(16); !c.empty(); c = counter.claim(16))
            for (uint32_t h = c.begin; h < c.end; ++h) {
                codes.clear();
                blocks.append_block(h, scratch, codes);
                kp.resize(codes.size());
                kn.resize(codes.size());
                pos.count(codes.data(), codes.size(), kp.data());
                neg.count(codes.data(), codes.size(), kn.data());
                FisherChoice best;
                double best_score = -1.0;
                for (size_t t = 0; t < codes.size(); ++t) {
                    const double sc = score[kp[t]][kn[t]];
                    if (sc >= min_score && sc > best_score) {
                        best_score = sc;
                        best = FisherChoice{codes[t], kp[t], kn[t], sc};
                    }
                }
                per_block[h] = best;
            }
    });
    FisherChoice best;
    for (const FisherChoice& c : per_block)
        if (c.count > 0 && (best.count == 0 || c.score > best.score)) best = c;
    return best;
}

void expect_same(const FisherChoice& a, const FisherChoice& b) {
    EXPECT_EQ(code_to_string(a.code), code_to_string(b.code));
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.control_count, b.control_count);
    EXPECT_DOUBLE_EQ(a.score, b.score);
}

// Up to `iterations` choices of one search, each motif masked before the next; the kept words after each.
struct Iterations {
    std::vector<FisherChoice> choices;
    std::vector<size_t> kept;
};

Iterations iterate(const FisherSettings& settings, const Sets& s, uint32_t workers, int iterations) {
    const WorkerOverride override(workers);
    FisherSearch search(settings, s.positives, s.control, *s.model);
    std::vector<uint32_t> excluded;
    Iterations out;
    for (int i = 0; i < iterations; ++i) {
        const FisherChoice c = search.next(excluded);
        out.choices.push_back(c);
        out.kept.push_back(search.kept());
        if (c.count == 0) break;
        excluded.push_back(c.code);
    }
    return out;
}

// Every word made (no chance limit) and counted a head at a time, as the searches that sweep
// the whole lattice do.
FisherSettings every_word_settings(bool complementary, double min_score) {
    FisherSettings settings;
    settings.setup.complementary = complementary;
    settings.min_score = min_score;
    settings.max_probability = 1.0;
    settings.counting = WordCounting::every_tail;
    return settings;
}

// Every run's choices against the first run's.
void expect_same_choices(const std::vector<Iterations>& runs) {
    for (size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].choices.size(), runs[0].choices.size()) << "run " << r;
        for (size_t i = 0; i < runs[0].choices.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "run " << r << " choice " << i);
            expect_same(runs[r].choices[i], runs[0].choices[i]);
        }
    }
}

TEST(FisherSearch, FirstChoiceIsThePlainLoopsAtEveryWorkerCount) {
    if (kSanitized) GTEST_SKIP() << "the plain loop visits all 15^8 words";
    enum class Control { random, same };  // same: the positives themselves
    struct Case {
        uint32_t seed;
        size_t n_pos, n_neg, length;
        double share, min_score, max_probability;
        Control control;
    };
    // Chance-presence limits keep the plain loop short: it counts every word the generation makes.
    // Small sets of short sequences give many words the same counts, so the pruning meets ties at
    // the top; a control equal to the positives leaves nothing that passes.
    const std::vector<Case> cases = {
        {11, 30, 26, 70, 0.6, 3.0, 0.05, Control::random},
        {12, 20, 40, 50, 0.0, 1.0, 0.02, Control::random},
        {13, 6, 6, 24, 0.5, 0.5, 0.005, Control::random},
        {15, 25, 25, 60, 0.6, 0.5, 0.005, Control::same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        Sets s = make_sets(c.seed, c.n_pos, c.n_neg, c.length, "TGCRTCAW", c.share);
        if (c.control == Control::same) {
            s.control_texts = s.positive_texts;
            s.control = parse_sequences(s.control_texts);
        }
        const FisherChoice expected = plain_best(s, c.min_score, c.max_probability);
        // Against itself a word's p-value is at least about one half: nothing reaches the stop.
        if (c.control == Control::same) {
            EXPECT_EQ(expected.count, 0u);
        }
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            const WorkerOverride override(workers);
            FisherSettings settings;
            settings.setup.complementary = true;
            settings.min_score = c.min_score;
            settings.max_probability = c.max_probability;
            FisherSearch search(settings, s.positives, s.control, *s.model);
            expect_same(search.next({}), expected);
        }
    }
}

TEST(FisherSearch, LaterChoicesEqualSweepingEveryWordAgain) {
    if (kSanitized) GTEST_SKIP() << "each sweep visits all 15^8 words";
    const Sets s = make_sets(21, 40, 40, 80, "CACGTGAW", 0.5);
    std::vector<Iterations> runs;
    for (const auto& [workers, plain] : std::vector<std::pair<uint32_t, bool>>{{1, true}, {1, false}, {3, false}}) {
        FisherSettings settings;
        settings.setup.complementary = true;
        settings.min_score = 2.0;
        settings.max_probability = 0.05;
        settings.sweep_every_iteration = plain;
        runs.push_back(iterate(settings, s, workers, 4));
    }
    ASSERT_GE(runs[0].choices.size(), 2u);
    expect_same_choices(runs);
}

TEST(FisherSearch, EveryTailSweepInBlocksEqualsCountingWordByWord) {
    if (kSanitized) GTEST_SKIP() << "each sweep visits all 15^8 words";
    // Blocks of 512 (one per set) and of 37 sequences, and the word-by-word sweep; the second
    // iteration sweeps masked data, whose blocks come from the prepared sets.
    const Sets s = make_sets(31, 100, 90, 50, "CACGTGAW", 0.5);
    struct Run {
        uint32_t workers;
        WordCounting counting;
        int32_t block_sequences;
    };
    std::vector<Iterations> runs;
    for (const Run& run : {Run{1, WordCounting::word_by_word, 512}, Run{2, WordCounting::every_tail, 512},
                           Run{3, WordCounting::every_tail, 37}}) {
        FisherSettings settings;
        settings.setup.complementary = true;
        settings.min_score = 2.0;
        settings.max_probability = 0.02;
        settings.counting = run.counting;
        settings.block_sequences = run.block_sequences;
        runs.push_back(iterate(settings, s, run.workers, 2));
    }
    ASSERT_EQ(runs[0].choices.size(), 2u);
    EXPECT_GT(runs[0].kept[0], 10u);
    for (size_t r = 1; r < runs.size(); ++r) EXPECT_EQ(runs[r].kept, runs[0].kept) << "run " << r;
    expect_same_choices(runs);
}

TEST(FisherSearch, ChIPSeqSizedSetsAreSweptInBlocksUpToTheLimit) {
    // Without a chance limit every word is made, and sets of any size up to the limit go through
    // the blocks; with one, sets that fit one block of bit sets count word by word.
    struct Case {
        double max_probability;
        int32_t positives, control;
        bool every_tail;
    };
    const int32_t half = static_cast<int32_t>(kMaxEveryTailSequences / 2);
    for (const Case& c : {Case{1.0, 800, 800, true}, Case{1.0, 100000, 100000, true}, Case{1.0, half, half, true},
                          Case{1.0, half, half + 1, false}, Case{0.3, 500, 500, false}, Case{0.3, 513, 500, true},
                          Case{0.3, 100000, 100000, true}, Case{0.3, half + 1, half, false}}) {
        FisherSettings settings;
        settings.max_probability = c.max_probability;
        EXPECT_EQ(counts_every_tail(settings, c.positives, c.control), c.every_tail)
            << c.max_probability << " " << c.positives << " + " << c.control;
    }
}

TEST(FisherSearch, StrandHalvesAndMarginsKeepTheChoicesOfSweepingEveryWordAgain) {
    if (kSanitized) GTEST_SKIP() << "each sweep visits all 15^8 words";
    // Every word is made (no chance limit), so both strands count one word of each reverse-complement
    // pair, and neighbour sweeps skip the pairs of letters 6 and 7 whose margin stays positive.
    // The plain path sweeps every word of both halves again after each motif.
    const Sets s = make_sets(23, 48, 40, 60, "CACGTGAW", 0.5);
    for (const bool complementary : {true, false}) {
        SCOPED_TRACE(complementary ? "both strands" : "forward strand");
        struct Run {
            uint32_t workers;
            bool plain, halves;
        };
        // Both strands: the plain path, both halves at 2 workers, strand halves at 3; forward: the
        // plain path and neighbour sweeps.
        std::vector<Run> plan = {{1, true, false}, {2, false, false}};
        if (complementary) plan.push_back({3, false, true});
        std::vector<Iterations> runs;
        for (const Run& run : plan) {
            FisherSettings settings = every_word_settings(complementary, 4.0);
            settings.sweep_every_iteration = run.plain;
            settings.strand_halves = run.halves;
            runs.push_back(iterate(settings, s, run.workers, 3));
        }
        ASSERT_EQ(runs[0].choices.size(), 3u);
        // The neighbour sweeps keep the same words whether one strand half is counted or both.
        if (complementary) {
            EXPECT_EQ(runs[2].kept, runs[1].kept);
        }
        expect_same_choices(runs);
    }
}

TEST(FisherSearch, PairsPassedOverOnTheTouchedControlKeepTheChoicesOfSweepingEveryWordAgain) {
    if (kSanitized) GTEST_SKIP() << "each sweep visits all 15^8 words";
    // The control holds the word too, so masking each motif takes control sequences away and
    // words near it can come to pass. Neighbour sweeps that first count the touched control
    // sequences (always, in blocks of one set or of 7 sequences) against those that never do and
    // against the plain path.
    Sets s = make_sets(29, 48, 44, 60, "CACGTGAW", 0.5);
    s.control_texts = test_support::planted_set(30, 44, 60, "CACGTGAW", 0.2);
    s.control = parse_sequences(s.control_texts);
    struct Run {
        uint32_t workers;
        bool plain;
        double touched_share;
        int32_t block_sequences;
    };
    std::vector<Iterations> runs;
    for (const Run& run :
         {Run{1, true, 0.0, 512}, Run{2, false, 0.0, 512}, Run{2, false, 1.0, 512}, Run{3, false, 1.0, 7}}) {
        FisherSettings settings = every_word_settings(true, 3.0);
        settings.sweep_every_iteration = run.plain;
        settings.most_touched_control_share = run.touched_share;
        settings.block_sequences = run.block_sequences;
        runs.push_back(iterate(settings, s, run.workers, 4));
    }
    ASSERT_EQ(runs[0].choices.size(), 4u);
    for (size_t r = 2; r < runs.size(); ++r) EXPECT_EQ(runs[r].kept, runs[1].kept) << "run " << r;
    expect_same_choices(runs);
}

TEST(FisherSearch, MotifLossesBoundWhatEveryWordLosesToTheMask) {
    // Random words that share windows with the motif, counted by brute force with an earlier motif
    // left out, before and after the motif's windows are left out too: the sequences a word loses
    // never exceed its head's or its pair's loss, and often equal the pair's (motif windows
    // counted again where the earlier motif took them already only make the bound looser).
    using test_support::brute_force_count;
    // Half of the sequences start with a site of the earlier motif, one letter off the planted
    // word: its windows are gone before the motif is masked, so they cannot keep a word there.
    std::vector<std::string> texts = test_support::planted_set(37, 60, 50, "CACGTGAW", 0.5);
    for (size_t i = 0; i < texts.size(); i += 2) texts[i].replace(0, 8, "GACGTGAT");
    const SequenceSet set = parse_sequences(texts);
    const uint32_t earlier = string_to_code("GACGTGAT");
    std::mt19937 rng(9);
    for (const bool complementary : {true, false}) {
        for (const std::string motif_text : {"CACGTGAW", "TGANNNNC", "NNNNNNCA"}) {
            SCOPED_TRACE(testing::Message() << motif_text << (complementary ? " both strands" : " forward"));
            const uint32_t motif = string_to_code(motif_text);
            const uint32_t motif_count = brute_force_count(texts, motif, complementary, {earlier});
            const MotifLosses losses = motif_losses(set, motif, complementary, motif_count);
            std::vector<std::pair<int32_t, uint8_t>> scratch;
            uint32_t tight = 0, lossy = 0;
            for (int i = 0; i < 300; ++i) {
                // A word around the motif or its reverse complement: each letter widened at random.
                uint32_t word = i % 2 == 0 || !complementary ? motif : reverse_complement(motif);
                for (uint32_t g = 0; g < 8; ++g) word |= (rng() % 3 == 0 ? (rng() & 15u) : 0u) << (4 * g);
                const uint32_t lost = brute_force_count(texts, word, complementary, {earlier}) -
                                      brute_force_count(texts, word, complementary, {earlier, motif});
                const uint32_t head = word >> 16, l6 = (word >> 8) & 15u, l7 = (word >> 4) & 15u;
                ASSERT_LE(lost, losses.by_head[head]) << code_to_string(word);
                uint32_t by_pair[15 * 15];
                if (pair_losses(losses, head, scratch, by_pair)) {
                    const uint32_t bound = std::min(losses.by_head[head], by_pair[(l6 - 1) * 15 + (l7 - 1)]);
                    ASSERT_LE(lost, bound) << code_to_string(word);
                    if (lost == bound) ++tight;
                }
                if (lost > 0) ++lossy;
            }
            EXPECT_GT(tight, 30u);
            EXPECT_GT(lossy, 10u);
        }
    }
}

TEST(FisherSearch, MergeWordsIsTheSortedUnionWithItsCounts) {
    // Either side empty, the new words wholly after or before the kept ones, or interleaved; kept
    // lists with and without spare capacity.
    enum class Layout { interleaved, after, before };
    struct Case {
        uint32_t kept, more;
        Layout layout;
    };
    std::mt19937 rng(17);
    for (const Case& c :
         {Case{0, 0, Layout::interleaved}, Case{0, 5, Layout::interleaved}, Case{5, 0, Layout::interleaved},
          Case{40, 30, Layout::interleaved}, Case{30, 40, Layout::after}, Case{30, 40, Layout::before},
          Case{1, 1000, Layout::interleaved}}) {
        for (const bool spare : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.kept << " kept, " << c.more << " more, layout "
                                            << static_cast<int>(c.layout) << ", spare " << spare);
            std::set<uint32_t> drawn;
            while (drawn.size() < c.kept + c.more) drawn.insert(static_cast<uint32_t>(rng()));
            std::vector<uint32_t> all(drawn.begin(), drawn.end());
            if (c.layout == Layout::interleaved) std::shuffle(all.begin(), all.end(), rng);
            if (c.layout == Layout::before) std::reverse(all.begin(), all.end());
            std::vector<uint32_t> codes(all.begin(), all.begin() + c.kept), more(all.begin() + c.kept, all.end());
            std::sort(codes.begin(), codes.end());
            std::sort(more.begin(), more.end());
            std::vector<uint32_t> counts, control_counts, more_counts, more_control_counts;
            for (const uint32_t x : codes) {
                counts.push_back(x ^ 1u);
                control_counts.push_back(x ^ 2u);
            }
            for (const uint32_t x : more) {
                more_counts.push_back(x ^ 1u);
                more_control_counts.push_back(x ^ 2u);
            }
            if (spare)
                for (std::vector<uint32_t>* v : {&codes, &counts, &control_counts}) v->reserve(v->size() + 5000);
            merge_words(codes, counts, control_counts, more, more_counts, more_control_counts);
            ASSERT_EQ(codes, std::vector<uint32_t>(drawn.begin(), drawn.end()));
            for (size_t i = 0; i < codes.size(); ++i) {
                ASSERT_EQ(counts[i], codes[i] ^ 1u);
                ASSERT_EQ(control_counts[i], codes[i] ^ 2u);
            }
        }
    }
}

TEST(FisherSearch, KeepMadeWordsIsMembershipOfTheGeneratedBlocks) {
    // Under a chance limit generation leaves many words out; random words of random blocks, in
    // shuffled order, keep exactly those it makes, sorted, with their counts.
    const Sets s = make_sets(29, 30, 30, 60, "CACGTGAW", 0.5);
    const CandidateBlocks blocks(0.05, *s.model, true);
    std::mt19937 rng(5);
    std::vector<uint32_t> codes, counts, control_counts;
    std::set<uint32_t> expected;
    GenerationScratch scratch;
    for (int b = 0; b < 40; ++b) {
        const uint32_t block = rng() % kX4CodeCount;
        std::vector<uint32_t> made;
        blocks.append_block(block, scratch, made);
        const std::set<uint32_t> made_set(made.begin(), made.end());
        for (int i = 0; i < 50; ++i) {
            const uint32_t tail =
                ((1 + rng() % 15) << 12) | ((1 + rng() % 15) << 8) | ((1 + rng() % 15) << 4) | (1 + rng() % 15);
            // Half of them made ones, so that both outcomes occur.
            const uint32_t code =
                i % 2 == 0 && !made.empty() ? made[rng() % made.size()] : (blocks.head_code(block) << 16) | tail;
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
            codes.push_back(code);
            counts.push_back(code ^ 1u);
            control_counts.push_back(code ^ 2u);
            if (made_set.count(code)) expected.insert(code);
        }
    }
    std::shuffle(codes.begin(), codes.end(), rng);
    for (size_t i = 0; i < codes.size(); ++i) {
        counts[i] = codes[i] ^ 1u;
        control_counts[i] = codes[i] ^ 2u;
    }
    keep_made_words(blocks, codes, counts, control_counts);
    EXPECT_EQ(codes, std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_GT(codes.size(), 100u);
    EXPECT_LT(codes.size(), 1900u);
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(counts[i], codes[i] ^ 1u);
        EXPECT_EQ(control_counts[i], codes[i] ^ 2u);
    }
}

// Seeded sequences whose GC share varies from 35% to 65% between sequences, each with a
// CpG-rich stretch, and `motif` (IUPAC) planted on either strand in `share` of them.
std::vector<std::string> gc_varying_set(uint64_t seed, size_t count, size_t length, const std::string& motif,
                                        double share) {
    ShuffleRandom random(seed);
    const auto chance = [&](double p) { return static_cast<double>(random.below(1000000)) < p * 1e6; };
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
        const double gc = 0.35 + 0.30 * static_cast<double>(i) / static_cast<double>(count > 1 ? count - 1 : 1);
        std::string t;
        const size_t cpg_start = random.below(length), cpg_length = length / 8;
        for (size_t j = 0; j < length; ++j) {
            // The stretch is a chain of order 1 (a C is often followed by a G), which the
            // dinucleotide shuffle keeps: what is left to find is the planted word.
            const bool cpg = j >= cpg_start && j < cpg_start + cpg_length;
            if (cpg && !t.empty() && t.back() == 'C' && chance(0.25)) {
                t += 'G';
                continue;
            }
            const double g = cpg ? 0.6 : gc;
            t += chance(g) ? (chance(0.5) ? 'G' : 'C') : (chance(0.5) ? 'A' : 'T');
        }
        if (static_cast<double>(i % 20) < share * 20.0) {
            std::string site;
            for (const char letter : motif) {
                std::string options;
                const uint32_t mask = string_to_code(std::string(1, letter)) >> 28;
                for (uint32_t n = 0; n < 4; ++n)
                    if (mask & (1u << n)) options += "ATGC"[n];
                site += options[random.below(options.size())];
            }
            if (chance(0.5)) site = code_to_string(reverse_complement(string_to_code(site)));
            t.replace(random.below(length - site.size()), site.size(), site);
        }
        texts.push_back(t);
    }
    return texts;
}

uint32_t canonical(const std::string& motif) {
    const uint32_t code = string_to_code(motif);
    return std::min(code, reverse_complement(code));
}

// Whether every letter of `word` lies in the same letter of `motif`, in either orientation of
// the motif: the motif finds all of the word's sites.
bool covers(uint32_t motif, const std::string& word) {
    const uint32_t w = string_to_code(word);
    for (const uint32_t m : {motif, reverse_complement(motif)})
        if ((w & m) == w) return true;
    return false;
}

FisherSettings default_settings(double max_probability) {
    FisherSettings settings;
    settings.setup.complementary = true;
    settings.min_score = 8.0 * std::log10(15.0) + std::log10(20.0);  // E = 0.05
    settings.max_probability = max_probability;
    return settings;
}

// Long sequences of varying GC with CpG-rich stretches, a degenerate word in 45% of them,
// against their dinucleotide shuffle: the planted word comes first. (The suite's set is smaller
// than the bench row of 300 x 2,000 and keeps the generation's chance limit.)
TEST(FisherQuality, PlantedWordFirstAgainstTheShuffleOfVaryingGcSequences) {
    if (kSanitized) GTEST_SKIP() << "the search visits all 15^8 words";
    const std::string planted = "TTGAYCWA";
    const std::vector<std::string> texts = gc_varying_set(41, 120, 1000, planted, 0.45);
    std::vector<FastaRecord> records;
    for (const std::string& t : texts) records.push_back({"s", t});
    std::vector<std::string> shuffled;
    for (const FastaRecord& r : shuffled_control(records, 2, 1, 1985)) shuffled.push_back(r.sequence);
    const SequenceSet positives = parse_sequences(texts), control = parse_sequences(shuffled);
    const NucleotideModel model(texts, true, true, 0.0);
    FisherSearch search(default_settings(0.3), positives, control, model);
    const FisherChoice first = search.next({});
    // The exact optimum holds every site of the planted word; on this set it widens one letter
    // (TWGRTCAW, the reverse complement of TTGAYCWA with its last A widened to W).
    EXPECT_TRUE(covers(first.code, planted)) << code_to_string(first.code);
    EXPECT_LE(std::popcount(first.code) - std::popcount(canonical(planted)), 1) << code_to_string(first.code);
}

// Two words planted in different sequences of the positives, a control of the same shape
// without them: both words are found whole among the first motifs. Masking takes away only the
// windows of a found motif, so a copy of it read one position off may come between them (the
// job leaves such copies out of its results when they match letter for letter).
TEST(FisherQuality, TwoPlantedWordsFoundFirstAgainstAControl) {
    if (kSanitized) GTEST_SKIP() << "the search visits all 15^8 words";
    std::vector<std::string> texts = test_support::planted_set(51, 200, 200, "TGACGTCA", 0.6);
    const std::vector<std::string> second = test_support::planted_set(52, 200, 200, "CCAATSRG", 0.6);
    for (size_t i = 100; i < 200; ++i) texts[i] = second[i];
    const std::vector<std::string> control_texts = test_support::random_sequences(200, 200, 53);
    const SequenceSet positives = parse_sequences(texts), control = parse_sequences(control_texts);
    const NucleotideModel model(texts, true, true, 0.0);
    FisherSearch search(default_settings(0.3), positives, control, model);
    std::vector<uint32_t> excluded;
    std::string trace;
    for (int i = 0; i < 3; ++i) {
        const FisherChoice c = search.next(excluded);
        ASSERT_GT(c.count, 0u);
        excluded.push_back(c.code);
        trace += code_to_string(c.code) + " ";
    }
    SCOPED_TRACE(trace);
    for (const std::string word : {"TGACGTCA", "CCAATSRG"}) {
        const auto found = [&](uint32_t m) { return covers(m, word) && std::popcount(m) - 8 <= 4; };
        EXPECT_TRUE(std::any_of(excluded.begin(), excluded.end(), found)) << word;
    }
    EXPECT_TRUE(covers(excluded[0], "TGACGTCA") || covers(excluded[0], "CCAATSRG"));
}

TEST(FisherQuality, NothingPassesAgainstAControlEqualToThePositives) {
    if (kSanitized) GTEST_SKIP() << "the search visits all 15^8 words";
    const std::vector<std::string> texts = test_support::planted_set(61, 40, 100, "TGACGTCA", 0.6);
    const SequenceSet set = parse_sequences(texts);
    const NucleotideModel model(texts, true, true, 0.0);
    FisherSearch search(default_settings(1.0), set, set, model);
    EXPECT_EQ(search.next({}).count, 0u);
    EXPECT_EQ(search.kept(), 0u);
}

TEST(FisherSearch, SequencesWithoutDropsEverySequenceHoldingAMotif) {
    const std::vector<std::string> texts = test_support::planted_set(5, 60, 90, "GATAAGNN", 0.4);
    const SequenceSet set = parse_sequences(texts);
    const std::vector<uint32_t> excluded = {string_to_code("GATAAGNN"), string_to_code("CCGCGGNN")};
    for (const bool complementary : {true, false}) {
        std::vector<std::string> expected;
        for (const std::string& t : texts)
            if (test_support::brute_force_count(std::vector<std::string>{t}, excluded[0], complementary) == 0 &&
                test_support::brute_force_count(std::vector<std::string>{t}, excluded[1], complementary) == 0)
                expected.push_back(t);
        const SequenceSet kept = sequences_without(set, excluded, complementary);
        const SequenceSet want = parse_sequences(expected);
        EXPECT_EQ(kept.count, want.count);
        EXPECT_EQ(kept.lengths, want.lengths);
        EXPECT_EQ(kept.nucleotides, want.nucleotides);
        EXPECT_GT(kept.count, 0);
        EXPECT_LT(kept.count, set.count);
    }
}

}  // namespace
}  // namespace octamotif
