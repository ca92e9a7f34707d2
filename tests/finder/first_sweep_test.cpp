// The streamed first sweep against the whole-list path: random jobs over the settings that
// shape it (strands, background, score, Bonferroni, min presence, contrast set, first pass,
// cache file absent, present or empty, max_results, skip_shifted), at 1, 2 and 3 workers. Every
// observable output must be the same: found motifs, both results files, the iteration log, the
// console lines (timing fields aside), the script calls and the cache file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "base/run_parallel.hpp"
#include "candidates/candidate_cache.hpp"
#include "candidates/candidate_filters.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "engine/bitset_counter.hpp"
#include "engine/counting_runs.hpp"
#include "finder/counting_run.hpp"
#include "finder/first_sweep.hpp"
#include "finder/important_motif_finder.hpp"
#include "report/script_callbacks.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"
#include "support/brute_force.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"
#include "support/workers.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

enum class Cache { kNone, kAbsent, kPresent, kEmpty };

struct SweepJob {
    uint32_t seed;
    size_t sequences;  // positive set; small ones count through bit sets, larger through the engine
    size_t length;
    size_t contrast;  // 0: no contrast set
    Cache cache;
    RunParams params;
};

struct Outcome {
    std::vector<uint32_t> codes;
    std::vector<std::string> motifs;  // code, count and score bits of each found motif
    std::string console, a, a1, log, calls, cache;
};

std::string strip_times(const std::string& text) {
    // The last field of an iteration log line and the seconds of a timer line vary from run to run.
    static const std::regex log_time(R"(^((?:[^\t\n]*\t){5})[0-9.]+$)", std::regex::multiline);
    static const std::regex timer(R"((TIMER: [^:\n]*: )[0-9.e+-]+s)");
    return std::regex_replace(std::regex_replace(text, log_time, "$1T"), timer, "$1Ts");
}

Outcome run_job(const SweepJob& job, bool sweep, uint32_t workers) {
    ScratchDir dir;
    const std::string planted = "TGCRTCAW";
    dir.write("positive.fa", fasta_text(planted_set(job.seed, job.sequences, job.length, planted, 0.4)));
    if (job.contrast)
        dir.write("contrast.fa", fasta_text(planted_set(job.seed + 1000, job.contrast, job.length, "ACGTNNNN", 0.0)));
    for (const char* name : {"send_status.sh", "send_result.sh", "send_finished.sh", "send_logs.sh"})
        dir.write(name, kLoggingScript, true);
    JobFileSettings calc;
    calc.log_iterations = true;
    if (job.cache != Cache::kNone) calc.serialize_motifs_path = "cands.bin";
    if (job.cache == Cache::kPresent) {
        const uint32_t code = string_to_code(planted);
        write_candidate_cache(sample_candidates(job.seed, 20000, {code, (code >> 4) | 0xF0000000u}),
                              (dir / "cands.bin").c_str());
    }
    if (job.cache == Cache::kEmpty) dir.write("cands.bin", "");
    CallbackCommands commands;
    commands.task_name = "t";
    commands.server_url = "u";

    ScopedCwd cwd(dir.path());
    const WorkerOverride override_workers(workers);
    ::testing::internal::CaptureStdout();
    Outcome out;
    {
        ScriptCallbacks scripts(commands);
        ImportantMotifFinder finder(job.params, calc, "a.txt", scripts);
        finder.use_first_sweep(sweep);
        finder.find();
        for (const MotifData& m : finder.found_motifs()) {
            std::ostringstream line;
            line << code_to_string(m.code) << ' ' << m.count << ' ' << std::hexfloat << m.score;
            out.motifs.push_back(line.str());
            out.codes.push_back(m.code);
        }
    }
    out.console = strip_times(::testing::internal::GetCapturedStdout());
    out.a = dir.read("a.txt");
    out.a1 = dir.read("a1.txt");
    out.log = strip_times(dir.read("_results.txt"));
    out.calls = dir.read("calls.log");
    if (dir.exists("cands.bin")) out.cache = dir.read("cands.bin");
    return out;
}

RunParams random_params(std::mt19937& rng, bool with_contrast) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    RunParams p;
    p.positive_file = "positive.fa";
    p.complementary = pick(4) != 0;
    p.real_frequencies = pick(4) != 0;
    p.markov_order = p.real_frequencies ? pick(5) : 0;
    p.binomial = pick(3) != 0;
    p.bonferroni = pick(4) == 0;
    p.min_score = p.binomial ? (p.bonferroni ? 1.0 : 3.0) + pick(4) : 4.0 + 4 * pick(4);
    p.min_presence = pick(3) == 0 ? 0.05 * pick(4) : 0.0;
    p.min_remaining = pick(4) == 0 ? 0.3 : 0.0;
    p.max_results = 1 + pick(5);
    p.skip_shifted = pick(2) == 0;
    // A low random presence keeps a generated list short enough for the whole-list path.
    p.max_random_presence = 0.01 + 0.01 * pick(3);
    if (with_contrast) {
        p.contrast_file = "contrast.fa";
        p.max_contrast_score = 2.0 + 4 * pick(4);
    }
    return p;
}

// The codes (with their counts) that pass the score filter and then `kept_by_contrast` (by index),
// one at a time, in list order: what a sweep over the list must keep.
SweepResult plain_survivors(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& counts,
                            const ScoreFilter& score, const std::function<bool(size_t)>& kept_by_contrast) {
    SweepResult kept;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (!score.passes(codes[i], counts[i]) || !kept_by_contrast(i)) continue;
        kept.candidates.push_back(codes[i]);
        kept.counts.push_back(counts[i]);
    }
    return kept;
}

void expect_same(const Outcome& whole, const Outcome& swept) {
    EXPECT_EQ(whole.motifs, swept.motifs);
    EXPECT_EQ(whole.console, swept.console);
    EXPECT_EQ(whole.a, swept.a);
    EXPECT_EQ(whole.a1, swept.a1);
    EXPECT_EQ(whole.log, swept.log);
    EXPECT_EQ(whole.calls, swept.calls);
    EXPECT_EQ(whole.cache.size(), swept.cache.size());
    EXPECT_TRUE(whole.cache == swept.cache) << "cache files differ";
}

TEST(FirstSweep, CachedListsGiveTheWholeListResultsAtEveryWorkerCount) {
    // Candidate lists from a cache file keep the jobs small; sets on both sides of the bit-set
    // limit take both counting paths.
    std::mt19937 rng(20261216);
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        SweepJob job{seed,
                     seed % 2 ? 40u : 600u,
                     60,
                     seed % 3 == 0 ? (seed % 2 ? 30u : 560u) : 0u,
                     seed % 4 == 0 ? Cache::kEmpty : Cache::kPresent,
                     {}};
        job.params = random_params(rng, job.contrast > 0);
        if (job.cache == Cache::kEmpty &&
            (kSanitized || !sweep_uses_sets(parse_sequences(std::vector<std::string>(job.sequences, "A")))))
            job.cache = Cache::kPresent;
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            expect_same(run_job(job, false, workers), run_job(job, true, workers));
        }
    }
}

TEST(FirstSweep, LargeSetsOnTheSparseEngineGiveTheWholeListResultsAtEveryWorkerCount) {
    // Sets of more than 4,096 sequences count on the sparse engine the heads whose flag sets would
    // cost more than their codes' windows; the larger one is also cut into blocks of sequences.
    std::mt19937 rng(4097);
    for (uint32_t seed = 31; seed <= 32; ++seed) {
        SweepJob job{seed, seed == 31 ? 6000u : 40000u, seed == 31 ? 24u : 10u, 0, Cache::kPresent, {}};
        job.params = random_params(rng, false);
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            expect_same(run_job(job, false, workers), run_job(job, true, workers));
        }
    }
}

TEST(FirstSweep, GeneratedListsAndTheCacheFileMatchTheWholeList) {
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    std::mt19937 rng(77);
    for (uint32_t seed = 21; seed <= 23; ++seed) {
        SweepJob job{seed, 30, 50, seed == 22 ? 20u : 0u, seed % 2 ? Cache::kAbsent : Cache::kNone, {}};
        job.params = random_params(rng, job.contrast > 0);
        job.params.max_random_presence = 0.01;  // a short generated list keeps the whole-list path quick
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const uint32_t workers : {1u, 3u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            const Outcome whole = run_job(job, false, workers);
            if (job.cache == Cache::kAbsent) {
                EXPECT_FALSE(whole.cache.empty());
            }
            expect_same(whole, run_job(job, true, workers));
        }
    }
}

THREADED_TEST(FirstSweep, SurvivorsMatchAPlainFilterAtAnyWorkerCount) {
    // The sweep alone over a cached list, on both counting paths, against counting every code by
    // brute force and applying the score filter and then the contrast filter one code at a time.
    // The largest set takes the grouping engine's count bounds with the score ceiling's limits, and its
    // blocks of sequences.
    struct Case {
        size_t sequences;
        size_t length;
        size_t codes;
    };
    for (const Case& c : {Case{40, 30, 2500}, Case{520, 30, 2500}, Case{40000, 12, 300}}) {
        const size_t sequences = c.sequences;
        SCOPED_TRACE(std::to_string(sequences) + " sequences");
        const std::vector<std::string> texts = planted_set(9, sequences, c.length, "TGCRTCAW", 0.4);
        const std::vector<std::string> contrast_texts = planted_set(10, sequences / 2, c.length, "ACGTNNNN", 0.0);
        const SequenceSet positive = parse_sequences(texts), contrast = parse_sequences(contrast_texts);
        const NucleotideModel model(texts, true, true, 0.0), contrast_model(contrast_texts, true, true, 0.0);
        ScratchDir dir;
        const uint32_t planted = string_to_code("TGCRTCAW");
        const std::vector<uint32_t> codes = sample_candidates(4, c.codes, {planted});
        write_candidate_cache(codes, (dir / "cands.bin").c_str());

        SweepSettings settings;
        settings.complementary = true;
        settings.cache_path = (dir / "cands.bin").string();
        settings.min_score = 2.0;
        settings.max_contrast_score = 3.0;
        const CountingSetup setup{0, 0, true};
        PreparedSet positive_data, contrast_data;
        prepare_set(engine_params(setup, positive, false), positive, positive_data);
        prepare_set(engine_params(setup, contrast, false), contrast, contrast_data);

        const ScoreFilter score(model, settings.min_score, 0.0, 0);
        const ContrastFilter keep(contrast_model, settings.max_contrast_score, true);
        SweepResult expected;
        for (const uint32_t code : codes) {
            const uint32_t k = brute_force_count(texts, code, true, {}, false);
            if (!score.passes(code, k)) continue;
            if (!keep.keeps(code, brute_force_count(contrast_texts, code, true, {}, false))) continue;
            expected.candidates.push_back(code);
            expected.counts.push_back(k);
        }
        ASSERT_FALSE(expected.candidates.empty());
        ASSERT_LT(expected.candidates.size(), codes.size());
        for (const uint32_t workers : {1u, 2u, 3u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            const WorkerOverride override_workers(workers);
            const SweepResult got = run_first_sweep(settings, SweepSet{&positive, &positive_data, true}, model,
                                                    SweepSet{&contrast, &contrast_data, true}, &contrast_model);
            EXPECT_EQ(got.candidates, expected.candidates);
            EXPECT_EQ(got.counts, expected.counts);
        }
    }
}

THREADED_TEST(FirstSweep, RunByRunPruningKeepsThePlainFilterSurvivors) {
    // Small sets make their list run by run, each run capped by the count of its first six
    // positions. Against the whole generated list, every code counted through bit sets and put
    // through the score filter and then the contrast filter one at a time: random sets, two
    // minimum scores each, both strand settings, per-nucleotide and Markov backgrounds, binomial
    // and chi-squared scores, with and without a contrast set, at 1, 2 and 3 workers.
    std::mt19937 rng(1712);
    const auto pick = [&](uint32_t n) { return rng() % n; };
    for (uint32_t trial = 0; trial < 4; ++trial) {
        const bool complementary = trial % 2 == 0;
        const bool binomial = trial != 1;
        const bool with_contrast = trial % 4 < 2;
        const int32_t order = static_cast<int32_t>(pick(4));  // 0: per-nucleotide
        const size_t sequences = 6 + pick(120), length = 40 + pick(50);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(sequences) + " x " +
                     std::to_string(length) + " order " + std::to_string(order) + " complementary " +
                     std::to_string(complementary));
        const std::vector<std::string> texts = planted_set(100 + trial, sequences, length, "TGCRTCAW", 0.4);
        const std::vector<std::string> contrast_texts =
            planted_set(200 + trial, 1 + sequences / 2, length, "ACGTNNNN", 0.0);
        const SequenceSet positive = parse_sequences(texts), contrast = parse_sequences(contrast_texts);
        std::unique_ptr<StatModel> model;
        if (order == 0) {
            model = std::make_unique<NucleotideModel>(texts, complementary, binomial, 0.0);
        } else {
            model = std::make_unique<MarkovStatModel>(texts, complementary, order, binomial, 0.0);
        }
        const NucleotideModel contrast_model(contrast_texts, complementary, binomial, 0.0);

        SweepSettings settings;
        settings.max_random_presence = 0.01;
        settings.complementary = complementary;
        settings.min_count = pick(3) == 0 ? 2.0 : 0.0;
        settings.max_contrast_score = 1.0 + pick(6);
        settings.binomial = binomial;
        std::vector<uint32_t> all;
        generate_candidates(settings.max_random_presence, *model, complementary, all);
        const BitsetTable table(positive, complementary), contrast_table(contrast, complementary);
        BitsetCounter counter(table), contrast_counter(contrast_table);
        std::vector<uint32_t> counts(all.size());
        counter.count(all.data(), all.size(), counts.data());
        const ContrastFilter keep(contrast_model, settings.max_contrast_score, binomial);
        for (const uint32_t workers : {1u + trial % 2, 3u}) {
            settings.min_score = binomial ? 1.0 + pick(12) : 2.0 + 3.0 * pick(8);
            SCOPED_TRACE("min score " + std::to_string(settings.min_score) + " workers " + std::to_string(workers));
            const ScoreFilter score(*model, settings.min_score, settings.min_count,
                                    static_cast<uint32_t>(sequences) + 1);
            const SweepResult expected = plain_survivors(all, counts, score, [&](size_t i) {
                return !with_contrast || keep.keeps(all[i], contrast_counter.count_one(all[i]));
            });
            const WorkerOverride override_workers(workers);
            const SweepResult got =
                run_first_sweep(settings, SweepSet{&positive, nullptr, complementary}, *model,
                                SweepSet{&contrast, nullptr, complementary}, with_contrast ? &contrast_model : nullptr);
            EXPECT_EQ(got.candidates, expected.candidates);
            EXPECT_EQ(got.counts, expected.counts);
        }
    }
}

THREADED_TEST(FirstSweep, CountsInBlocksGiveUpOnlyCodesThatFail) {
    // A set cut into blocks of sequences counts a code block by block and gives it up once the
    // blocks left cannot lift its count to a passing one. Against counting every code of a cached
    // list in full and applying the score filter one code at a time, at three minimum scores and
    // 1 and 3 workers.
    const std::vector<std::string> texts = planted_set(61, 40000, 12, "TGCRTCAW", 0.3);
    const SequenceSet positive = parse_sequences(texts);
    const NucleotideModel model(texts, true, true, 0.0);
    PreparedSet data;
    prepare_set(engine_params(CountingSetup{0, 0, true}, positive, false), positive, data);
    ScratchDir dir;
    // Codes in groups that share their first five positions, so that heads take the flag sets.
    std::mt19937 rng(62);
    const auto letter = [&] { return rng() % 3 == 0 ? 1 + rng() % 15 : 1u << (rng() % 4); };
    std::vector<uint32_t> codes;
    for (int group = 0; group < 60; ++group) {
        uint32_t head = 0;
        for (int position = 0; position < 5; ++position) head = (head << 4) | letter();
        for (int k = 0; k < 400; ++k) codes.push_back((head << 12) | (letter() << 8) | (letter() << 4) | letter());
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    write_candidate_cache(codes, (dir / "cands.bin").c_str());
    std::vector<uint32_t> counts(codes.size(), 0);
    count_all(counts, codes, data);
    for (const double min_score : {3.0, 6.0, 12.0}) {
        SweepSettings settings;
        settings.complementary = true;
        settings.cache_path = (dir / "cands.bin").string();
        settings.min_score = min_score;
        const ScoreFilter score(model, min_score, 0.0, 0);
        const SweepResult expected = plain_survivors(codes, counts, score, [](size_t) { return true; });
        ASSERT_FALSE(expected.candidates.empty());
        for (const uint32_t workers : {1u, 3u}) {
            SCOPED_TRACE("min score " + std::to_string(min_score) + " workers " + std::to_string(workers));
            const WorkerOverride override_workers(workers);
            const SweepResult got =
                run_first_sweep(settings, SweepSet{&positive, &data, true}, model, SweepSet{}, nullptr);
            EXPECT_EQ(got.candidates, expected.candidates);
            EXPECT_EQ(got.counts, expected.counts);
        }
    }
}

// The per-nucleotide background with its probability tables hidden, so that generation takes
// its per-block path, whose runs are not sorted.
class PerBlockModel : public NucleotideModel {
public:
    using NucleotideModel::NucleotideModel;
    const std::vector<double>* probability_x4_table() const override { return nullptr; }
    bool probability_factors(ProbabilityFactors&) const override { return false; }
};

THREADED_TEST(FirstSweep, WindowBoundsKeepThePlainFilterSurvivorsOfLargeSets) {
    // Sets above the bit-set limit drop the generated codes that their live windows (or the
    // number of sequences) rule out before they are counted. Against the whole generated list,
    // every code counted and put through the score filter and then the contrast filter one at a
    // time: both strand settings, per-nucleotide and Markov backgrounds, binomial and chi-squared
    // scores, with and without a contrast set, and a background whose runs are not sorted, at 1
    // or 2 and 3 workers.
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    std::mt19937 rng(5201);
    const auto pick = [&](uint32_t n) { return rng() % n; };
    // Under ThreadSanitizer the per-block background, whose generation is slow there, is left out.
    for (uint32_t trial = 0; trial < (kThreadSanitized ? 3u : 4u); ++trial) {
        const bool complementary = trial != 1;
        const bool binomial = trial != 2;
        const bool with_contrast = trial == 0;
        const int32_t order = trial == 1 ? 2 : 0;  // 0: per-nucleotide
        const size_t sequences = 600 + pick(300), length = 20 + pick(20);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(sequences) + " x " +
                     std::to_string(length));
        const std::vector<std::string> texts = planted_set(300 + trial, sequences, length, "TGCRTCAW", 0.4);
        const std::vector<std::string> contrast_texts = planted_set(400 + trial, 600, length, "ACGTNNNN", 0.0);
        const SequenceSet positive = parse_sequences(texts), contrast = parse_sequences(contrast_texts);
        ASSERT_FALSE(sweep_uses_sets(positive));
        std::unique_ptr<StatModel> model;
        if (trial == 3) {
            model = std::make_unique<PerBlockModel>(texts, complementary, binomial, 0.0);
        } else if (order == 0) {
            model = std::make_unique<NucleotideModel>(texts, complementary, binomial, 0.0);
        } else {
            model = std::make_unique<MarkovStatModel>(texts, complementary, order, binomial, 0.0);
        }
        const NucleotideModel contrast_model(contrast_texts, complementary, binomial, 0.0);
        const CountingSetup setup{0, 0, complementary};
        PreparedSet positive_data, contrast_data;
        prepare_set(engine_params(setup, positive, false), positive, positive_data);
        prepare_set(engine_params(setup, contrast, false), contrast, contrast_data);

        SweepSettings settings;
        settings.max_random_presence = 0.003;
        settings.complementary = complementary;
        settings.max_contrast_score = 1.0 + pick(6);
        settings.binomial = binomial;
        std::vector<uint32_t> all;
        generate_candidates(settings.max_random_presence, *model, complementary, all);
        std::vector<uint32_t> counts(all.size(), 0), contrast_counts(all.size(), 0);
        count_all(counts, all, positive_data);
        if (with_contrast) count_all(contrast_counts, all, contrast_data);
        const ContrastFilter keep(contrast_model, settings.max_contrast_score, binomial);
        for (const uint32_t workers : {1u + trial % 2, 3u}) {
            settings.min_score = binomial ? 2.0 + pick(10) : 4.0 + 3.0 * pick(6);
            SCOPED_TRACE("min score " + std::to_string(settings.min_score) + " workers " + std::to_string(workers));
            const ScoreFilter score(*model, settings.min_score, settings.min_count,
                                    static_cast<uint32_t>(sequences) + 1);
            const SweepResult expected = plain_survivors(
                all, counts, score, [&](size_t i) { return !with_contrast || keep.keeps(all[i], contrast_counts[i]); });
            ASSERT_FALSE(expected.candidates.empty());
            const WorkerOverride override_workers(workers);
            const SweepResult got = run_first_sweep(settings, SweepSet{&positive, &positive_data, complementary},
                                                    *model, SweepSet{&contrast, &contrast_data, complementary},
                                                    with_contrast ? &contrast_model : nullptr);
            EXPECT_EQ(got.candidates, expected.candidates);
            EXPECT_EQ(got.counts, expected.counts);
        }
    }
}

THREADED_TEST(FirstSweep, WindowSubsetCountsKeepThePlainFilterSurvivors) {
    // Sets of very short sequences counted through the subsets of their windows (let in at any
    // size here), the positive set and the contrast set, against the whole generated list counted
    // on the grouping engine and filtered one code at a time: both strands (10 letters, with a
    // contrast set) and the forward one (13 letters), at 1 and 3 workers. Under ThreadSanitizer
    // only both strands at 3 workers.
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    for (const bool complementary : {true, false}) {
        if (kThreadSanitized && !complementary) continue;
        const size_t length = complementary ? 10 : 13;
        SCOPED_TRACE("complementary " + std::to_string(complementary));
        const std::vector<std::string> texts = planted_set(510, 900, length, "TGCRTCAW", 0.4);
        const std::vector<std::string> contrast_texts = planted_set(511, 700, length, "ACGTNNNN", 0.0);
        const SequenceSet positive = parse_sequences(texts), contrast = parse_sequences(contrast_texts);
        const NucleotideModel model(texts, complementary, true, 0.0),
            contrast_model(contrast_texts, complementary, true, 0.0);
        const CountingSetup setup{0, 0, complementary};
        PreparedSet positive_data, contrast_data;
        prepare_set(engine_params(setup, positive, false), positive, positive_data);
        prepare_set(engine_params(setup, contrast, false), contrast, contrast_data);
        ASSERT_TRUE(suits_window_subsets(positive_data, 0));
        ASSERT_TRUE(suits_window_subsets(contrast_data, 0));

        SweepSettings settings;
        settings.max_random_presence = 0.003;
        settings.complementary = complementary;
        settings.max_contrast_score = 3.0;
        settings.min_score = 3.0;
        settings.window_subsets_above = 0;
        std::vector<uint32_t> all;
        generate_candidates(settings.max_random_presence, model, complementary, all);
        std::vector<uint32_t> counts(all.size(), 0), contrast_counts(all.size(), 0);
        count_all(counts, all, positive_data);
        count_all(contrast_counts, all, contrast_data);
        const ContrastFilter keep(contrast_model, settings.max_contrast_score, true);
        const ScoreFilter score(model, settings.min_score, settings.min_count, 901);
        const SweepResult expected = plain_survivors(
            all, counts, score, [&](size_t i) { return !complementary || keep.keeps(all[i], contrast_counts[i]); });
        ASSERT_FALSE(expected.candidates.empty());
        for (const uint32_t workers : {1u, 3u}) {
            if (kThreadSanitized && workers == 1) continue;
            SCOPED_TRACE("workers " + std::to_string(workers));
            const WorkerOverride override_workers(workers);
            const SweepResult got = run_first_sweep(settings, SweepSet{&positive, &positive_data, complementary}, model,
                                                    SweepSet{&contrast, &contrast_data, complementary},
                                                    complementary ? &contrast_model : nullptr);
            EXPECT_EQ(got.candidates, expected.candidates);
            EXPECT_EQ(got.counts, expected.counts);
        }
    }
}

}  // namespace
