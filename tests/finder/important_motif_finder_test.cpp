// Whole jobs: the finder in process and the binary in scratch directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "finder/important_motif_finder.hpp"
#include "support/brute_force.hpp"
#include "support/job_text.hpp"
#include "support/recording_observer.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"
#include "support/threaded.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Checks the motif search end to end, either by running the binary in a scratch directory or by
// driving ImportantMotifFinder in process. Each job plants one degenerate motif in random
// sequences, so a test knows which motif should win and can recompute counts by brute force. The
// Job fixture writes the input set, the parameter file, the logging scripts and usually a
// candidate cache; the test adds settings as init.ini for the binary or as RunParams for the
// in-process finder. Binary runs are judged by exit status, console text, results files and the
// script log, in-process runs mostly by the finder's own state. File names are relative, so
// in-process tests must enter the scratch directory before they build a finder.
constexpr const char* kPlanted = "TGCRTCAW";

// The settings of the test jobs: a small search on the planted set, results in a.txt.
struct JobSettings : IniSettings {
    // Sets only what the test jobs need to differ in; the other fields keep the IniSettings
    // values. Tests change single fields afterwards, so a new value here shifts the expectations
    // of each test that relies on it, such as the three motifs of the first test.
    JobSettings() {
        min_score = 1;
        max_random_presence = 5;
        positive_file = "positive.fa";
        max_results = 3;
        results_file = "a.txt";
    }
};

// Route for binary runs: the text goes to init.ini, which the process reads at start.
std::string ini_for(const JobSettings& s) { return write_init_ini(s); }

// Route for in-process runs: the same settings become RunParams directly, without an init.ini in
// the directory.
RunParams params_for(const JobSettings& s) { return to_run_params(s); }

// A job directory with the planted set, logging scripts and a cached candidate list.
struct Job {
    ScratchDir dir;
    std::vector<std::string> sequences;
    // Exactly the list written to cands.bin; stays empty when the job is built with cache set to
    // false.
    std::vector<uint32_t> candidates;

    // The same seed drives both the sequences and the sampled candidates, so a job can be repeated
    // from its arguments. It writes no init.ini; a test that runs the binary has to add that
    // itself.
    explicit Job(uint32_t seed = 11, size_t count = 40, size_t length = 100, bool cache = true) {
        sequences = planted_set(seed, count, length, kPlanted, 0.5);
        dir.write("positive.fa", fasta_text(sequences));
        // The scripts share one body and append to calls.log, where the script's name is the first
        // field of a line. That is how tests tell a status report from a result.
        for (const char* name : {"send_status.sh", "send_result.sh", "send_finished.sh", "send_logs.sh"})
            dir.write(name, kLoggingScript, true);
        // The JSON object is left open here, because the cache path may still be added; the
        // closing brace comes with the final write.
        std::string json = R"({"task_name": "task one", "server_url": "http://x")";
        if (cache) {
            const uint32_t planted = string_to_code(kPlanted);
            // Besides the sample, the list is given the planted motif and its copy shifted by one
            // position. A code holds eight letters of 4 bits, first letter highest, so shifting
            // right by 4 drops the last letter, and 0xF in the top bits puts N in front: TGCRTCAW
            // becomes NTGCRTCA. The skip_shifted tests depend on that second code being present.
            candidates = sample_candidates(seed, 4000, {planted, (planted >> 4) | 0xF0000000u});
            write_candidate_cache(candidates, (dir / "cands.bin").c_str());
            json += R"(, "serialize_motifs_path": "cands.bin")";
        }
        dir.write("params.json", json + "}");
    }
    // Returns the script log in call order, one entry per line; the newline at the end of the log
    // adds no empty entry.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(dir.read("calls.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Rows are not parsed here. A motif is eight letters long, so tests take the first 8
    // characters of a row as its name.
    std::vector<std::string> result_lines(const std::string& name) const {
        std::vector<std::string> lines;
        std::istringstream in(dir.read(name));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Keeps empty parts between two separators but yields none after a trailing one: "a\t\tb" gives
// three parts, "a\t" gives one. The column counts checked below rest on this.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
    return parts;
}

}  // namespace

TEST(FinderJob, ReportsInOrderAndWritesBothResultsFiles) {
    Job job;
    job.dir.write("init.ini", ini_for(JobSettings{}));
    const ProcessResult run = run_binary(job.dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto calls = job.calls();
    // Guards the three indexed reads that follow, which would run past the end of a shorter log.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "send_status|http://x|task one|starting");
    EXPECT_EQ(calls[1], "send_status|http://x|task one|filter motifs");
    // This report belongs to iteration 0, so the loop below checks a status line only from i = 1
    // on.
    EXPECT_EQ(calls[2], "send_status|http://x|task one|find motif weights: 0");
    // Three motifs: each iteration reports status, result and the real-valued results file.
    ASSERT_EQ(calls.size(), 3u + 3 * 3 - 1 + 2);
    // Iteration i has its result at 3 + 3i and its logs call right after. For i = 1 the status is
    // at 5, the result at 6 and the logs at 7; i = 2 ends at 10, which leaves 11 and 12 for the
    // two closing calls. That makes the 13 lines asserted above: 3 opening, 9 for three iterations
    // less the status already counted, and 2 closing.
    for (int i = 0; i < 3; ++i) {
        const size_t at = 3 + 3 * i;
        if (i > 0) {
            EXPECT_EQ(calls[at - 1], "send_status|http://x|task one|find motif weights: " + std::to_string(i));
        }
        EXPECT_EQ(calls[at].rfind("send_result|http://x|task one|", 0), 0u) << calls[at];
        EXPECT_EQ(calls[at + 1], "send_logs|http://x|task one|a1.txt");
    }
    EXPECT_EQ(calls[calls.size() - 2], "send_finished|http://x|task one");
    EXPECT_EQ(calls.back(), "send_logs|http://x|task one|a1.txt");

    const auto real = job.result_lines("a1.txt"), integer = job.result_lines("a.txt");
    ASSERT_EQ(real.size(), 3u);
    ASSERT_EQ(integer.size(), 3u);
    EXPECT_EQ(real[0].substr(0, 8), kPlanted) << "the planted motif scores best";
    for (size_t i = 0; i < 3; ++i) {
        const auto r = split(real[i], '\t'), n = split(integer[i], '\t');
        ASSERT_EQ(r.size(), 4u);
        ASSERT_EQ(n.size(), 4u);
        EXPECT_EQ(r[0], n[0]);
        // The integer file must hold the real values cut toward zero, not rounded, so 18.5 has to
        // appear as 18. Column 0 is the motif and is compared as text above.
        for (int c = 1; c < 4; ++c) EXPECT_EQ(std::to_string(static_cast<long>(std::stod(r[c]))), n[c]) << real[i];
        // The reported result carries the same figures as the results file.
        EXPECT_EQ(calls[3 + 3 * i], "send_result|http://x|task one|" + r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3]);
    }
    // One iteration log line per iteration (three found, the fourth stops below min_score or at the limit).
    const auto log = job.result_lines("_results.txt");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("0\t0\t40\t100\t0\t", 0), 0u) << log[0];
    EXPECT_NE(run.out.find("recalc: 0 "), std::string::npos);
    // The cache file that existed is used and left as it was.
    std::vector<uint32_t> cached;
    read_candidate_cache(cached, (job.dir / "cands.bin").c_str());
    EXPECT_EQ(cached, job.candidates);
}

// The third case sets min_remaining to 50 and still expects one motif and one weight report, so
// the limit covers the whole job and is not granted again to a second pass.
TEST(FinderJob, MaxResultsBoundsBothPasses) {
    struct Case {
        int max_results;
        double min_remaining;
        size_t expected_found;
        size_t weight_reports;  // "find motif weights" status reports
    };
    const std::vector<Case> cases = {{1, 0, 1, 1}, {3, 0, 3, 3}, {1, 50, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("max_results " + std::to_string(c.max_results) + " min_remaining " +
                     std::to_string(c.min_remaining));
        Job job;
        JobSettings s;
        s.max_results = c.max_results;
        s.min_remaining = c.min_remaining;
        job.dir.write("init.ini", ini_for(s));
        const ProcessResult run = run_binary(job.dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(job.result_lines("a1.txt").size(), c.expected_found);
        const auto calls = job.calls();
        // std::count_if returns a signed number, hence the cast of the expected size_t to long for
        // a comparison of like types.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& l) { return l.find("find motif weights") != std::string::npos; }),
                  static_cast<long>(c.weight_reports));
    }
}

TEST(FinderJob, FoundCountsEqualBruteForceCounts) {
    // Random jobs: every found motif's count is the number of sequences that contain it among
    // the windows the earlier motifs leave (second pass), whatever the strand and score.
    struct Case {
        uint32_t seed;
        bool complementary;
        bool binomial;
    };
    // The four cases cross both strand settings with both score types, each on its own random set.
    for (const Case& c : std::vector<Case>{{1, true, true}, {2, false, true}, {3, true, false}, {4, false, false}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        Job job(c.seed, 30, 60);
        JobSettings s;
        s.complementary = c.complementary;
        s.binomial = c.binomial;
        // The binomial and the other score run on different scales, so each gets its own
        // threshold; the test needs at least one motif above it.
        s.min_score = c.binomial ? 1.0 : 5.0;
        s.max_results = 12;
        // Must come before the finder is built: positive.fa, cands.bin and a.txt are all looked up
        // relative to the current directory.
        ScopedCwd cwd(job.dir.path());
        JobFileSettings calc;
        calc.serialize_motifs_path = "cands.bin";
        ImportantMotifFinder finder(params_for(s), calc, "a.txt");
        finder.find();
        ASSERT_FALSE(finder.found_motifs().empty());
        for (size_t i = 0; i < finder.found_motifs().size(); ++i) {
            // Only the motifs found before number i go into the mask, since that was the state
            // when i was counted. Adding motif i itself would mask each window it matches and
            // bring the expected count to 0.
            const std::vector<uint32_t> earlier(finder.found_codes().begin(), finder.found_codes().begin() + i);
            EXPECT_EQ(finder.found_motifs()[i].count,
                      brute_force_count(job.sequences, finder.found_motifs()[i].code, c.complementary, earlier, false))
                << "motif " << i << " " << code_to_string(finder.found_motifs()[i].code);
        }
    }
}

// Runs the first pass alone by calling find_motifs_iterative with true, so that all counts checked
// here follow the whole-sequence rule. The brute-force reference gets true as its last argument
// for the same reason, where the window-masking tests pass false.
TEST(FinderJob, FirstPassLeavesOutWholeSequences) {
    Job job(5, 40, 80);
    JobSettings s;
    s.min_remaining = 30;
    s.max_results = 8;
    s.min_score = 1;
    ScopedCwd cwd(job.dir.path());
    JobFileSettings calc;
    calc.serialize_motifs_path = "cands.bin";
    ImportantMotifFinder finder(params_for(s), calc, "a.txt");
    // Passing a copy keeps job.candidates as it was, whatever the pass does to its argument.
    std::vector<uint32_t> candidates = job.candidates;
    finder.find_motifs_iterative(candidates, true);
    ASSERT_FALSE(finder.found_motifs().empty());
    for (size_t i = 0; i < finder.found_motifs().size(); ++i) {
        // As in the second-pass test, the reference for motif i leaves out only what motifs 0 to i
        // - 1 matched, here as whole sequences.
        const std::vector<uint32_t> earlier(finder.found_codes().begin(), finder.found_codes().begin() + i);
        EXPECT_EQ(finder.found_motifs()[i].count,
                  brute_force_count(job.sequences, finder.found_motifs()[i].code, true, earlier, true));
    }
}

TEST(FinderJob, ReportsToItsObserver) {
    Job job(5, 40, 80);
    JobSettings s;
    s.max_results = 3;
    ScopedCwd cwd(job.dir.path());
    JobFileSettings calc;
    calc.serialize_motifs_path = "cands.bin";
    test_support::RecordingObserver observer;
    ::testing::internal::CaptureStdout();
    // The observer takes the place of the shell scripts; it is declared before the finder and so
    // outlives it. Standard output is captured around the run to keep the finder's console text
    // out of the test log.
    ImportantMotifFinder finder(params_for(s), calc, "a.txt", observer);
    finder.find();
    ::testing::internal::GetCapturedStdout();
    const auto calls = observer.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "status starting");
    // Comparing with a one-element list checks two things at once: the event came, and it came
    // exactly once.
    EXPECT_EQ(observer.calls_of("finished"), std::vector<std::string>{"finished"});
    ASSERT_FALSE(finder.found_motifs().empty());
    const auto results = observer.calls_of("result");
    ASSERT_EQ(results.size(), finder.found_motifs().size());
    // The space after the motif belongs to the prefix, so the name has to end there. Results are
    // matched by position, which also checks that they arrive in the order found.
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].rfind("result " + code_to_string(finder.found_motifs()[i].code) + " ", 0), 0u)
            << results[i];
    // The best event is expected once per found motif; an iteration that ends the search without a
    // motif must not add one.
    EXPECT_EQ(observer.calls_of("best").size(), finder.found_motifs().size());
    const auto stages = observer.calls_of("stage");
    ASSERT_FALSE(stages.empty());
    EXPECT_NE(std::find(stages.begin(), stages.end(), "stage iteration 1"), stages.end());
    EXPECT_FALSE(observer.calls_of("counting").empty());
    for (const std::string& logs : observer.calls_of("logs")) EXPECT_EQ(logs, "logs a1.txt");
}

THREADED_TEST(FinderJob, IncrementalCountsEqualFreshFullCounts) {
    // After each new excluded motif the counts come from masking and a split recount (up to 70
    // motifs), a rebuild at 50, and full counts from 71 on; each must equal a fresh full count.
    // Counts the selection sets to 0 (here: every count of 1 or less) stay 0 and are not counted.
    Job job(8, 50, 60);
    // All state below is created anew for each strand setting, so nothing prepared for both
    // strands leaks into the forward-only run.
    for (const bool complementary : {true, false}) {
        SCOPED_TRACE(complementary ? "both strands" : "forward strand");
        JobSettings s;
        s.complementary = complementary;
        ScopedCwd cwd(job.dir.path());
        JobFileSettings calc;
        calc.suffix_size = 2;
        ImportantMotifFinder finder(params_for(s), calc, "a.txt");
        const CountingSetup setup{calc.prefix_size, calc.suffix_size, complementary, nullptr};
        // Excluded motifs: degenerate versions of windows that occur in the set.
        std::vector<uint32_t> excluded;
        std::mt19937 rng(99);
        // 75 exclusions carry the loop across both switches named above, the rebuild at 50 and the
        // change to full counts after 70, with a few rounds to spare.
        for (int k = 0; k < 75; ++k) {
            const std::string& seq = job.sequences[rng() % job.sequences.size()];
            // The start is drawn from 0 to size - 8, so the 8-letter window always fits: with 60
            // letters the remainder by 53 gives 0 to 52, and the last window covers 52 to 59.
            uint32_t code = string_to_code(seq.substr(rng() % (seq.size() - 7), 8));
            // Sets all 4 bits of one letter, which turns it into N, so the motif matches at least
            // the window it was taken from. A draw of 7 shifts by 28 and widens the first letter,
            // a draw of 0 the last.
            code |= 0xFu << (4 * (rng() % 8));
            excluded.push_back(code);
        }
        std::vector<uint32_t> counts;
        // Remembers which counts were set to 0 on purpose, so that a zero from the selection is
        // not taken for a counting error in later rounds.
        std::vector<bool> zeroed(job.candidates.size(), false);
        // These two and counts live across all rounds, because the incremental path builds on what
        // the previous round left in them. Moving them into the loop would turn each round into a
        // full count and leave nothing to compare.
        PreparedSet data, split_data;
        // Starts with no exclusions and adds one per round up to all 75, so 76 rounds in all; the
        // incremental path sees its list grow by a single motif each time.
        for (size_t n = 0; n <= excluded.size(); ++n) {
            const std::vector<uint32_t> current(excluded.begin(), excluded.begin() + n);
            run_counting(setup, counts, finder.sequences(), job.candidates, data, split_data, current, false);
            std::vector<uint32_t> fresh;
            // New, empty sets give run_counting no earlier state to build on, so this result
            // serves as the reference.
            PreparedSet fresh_data, fresh_split;
            run_counting(setup, fresh, finder.sequences(), job.candidates, fresh_data, fresh_split, current, false);
            // Brings the reference in line with the zeroed entries before the comparison. The true
            // count must still be 1 or less, otherwise zeroing it would have hidden a real
            // candidate.
            for (size_t i = 0; i < counts.size(); ++i)
                if (zeroed[i]) {
                    ASSERT_LE(fresh[i], 1u);  // counts only fall
                    fresh[i] = 0;
                }
            ASSERT_EQ(counts, fresh) << "after " << n << " excluded motifs";
            // Both counts above come from run_counting, so an error they share would go unseen;
            // brute force is the independent check. It is slow, so it runs only at n = 1, 26 and
            // 51, on every 97th candidate.
            if (n % 25 == 1) {
                for (size_t i = 0; i < job.candidates.size(); i += 97) {
                    if (zeroed[i]) continue;
                    ASSERT_EQ(counts[i],
                              brute_force_count(job.sequences, job.candidates[i], complementary, current, false))
                        << "candidate " << code_to_string(job.candidates[i]) << " after " << n;
                }
            }
            // Plays the part of the selection step. It has to follow the comparison, and the zeros
            // go into the next run_counting call through counts, which must leave them at 0.
            for (size_t i = 0; i < counts.size(); ++i)
                if (counts[i] <= 1) {
                    zeroed[i] = true;
                    counts[i] = 0;
                }
        }
    }
}

// Runs the binary on inputs that must stop it before the search and checks exit status, both
// output streams and the absence of results and progress calls. Only the readable set without
// sequences ends with status 0.
TEST(FinderJob, BadInputEndsTheRunAsItShould) {
    struct Case {
        const char* name;
        std::string fasta;  // empty: no positive.fa at all
        JobSettings settings;
        std::string params;  // params.json, empty: the job's logging one
        int status;
        std::string out_has;
        std::string err_has;
    };
    // This case has no positive.fa, yet expects no message about an empty set. That proves the
    // order is checked before the input is opened.
    JobSettings markov5;
    markov5.real_frequencies = true;
    markov5.markov_order = 5;
    // Copies markov5 to keep real_frequencies on. Here a valid sequence is supplied, and the error
    // is a different one from that for an order above 4.
    JobSettings markov_negative = markov5;
    markov_negative.markov_order = -1;
    const std::vector<Case> cases = {
        {"readable set without sequences", ">only a header\n\n", {}, "", 0, "Input sequences file is empty\n", ""},
        {"missing positive file",
         "",
         {},
         "",
         1,
         "Input sequences file is empty\n",
         "Cannot open input file: positive.fa"},
        {"invalid character",
         ">a\nACGTNNAC\n",
         {},
         "",
         1,
         "Input sequences file is empty\n",
         "Invalid character in line:2:"},
        {"markov order above 4, refused before reading", "", markov5, "", 1, "", "Markov chain order 5"},
        {"negative markov order", fasta_text({"ACGTACGTACGTAC"}), markov_negative, "", 1, "",
         "Supported levels for MarkovStatModel [1-4]"},
        {"prefix size out of range", fasta_text({"ACGTACGTACGTAC"}), {}, R"({"prefix_size": 9})", 1, "", "prefix_size"},
        {"suffix size out of range",
         fasta_text({"ACGTACGTACGTAC"}),
         {},
         R"({"suffix_size": -1})",
         1,
         "",
         "suffix_size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(1, 4, 20);
        // The fixture has already written a valid set; it must go first, or the case without a
        // FASTA text would run on it.
        std::filesystem::remove(job.dir / "positive.fa");
        if (!c.fasta.empty()) job.dir.write("positive.fa", c.fasta);
        // Replaces the whole file, so these cases also lose the task name, the server and the
        // cache path.
        if (!c.params.empty()) job.dir.write("params.json", c.params);
        job.dir.write("init.ini", ini_for(c.settings));
        const ProcessResult run = run_binary(job.dir);
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty out_has is a demand of its own: the message about an empty set must not appear.
        // In the same way an empty err_has below requires that nothing was written to the error
        // stream.
        if (c.out_has.empty()) {
            EXPECT_EQ(run.out.find("Input sequences file is empty"), std::string::npos);
        } else {
            EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
        }
        if (c.err_has.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
        }
        EXPECT_FALSE(job.dir.exists("a.txt"));
        EXPECT_FALSE(job.dir.exists("calls.log")) << "no progress report for a run that does not start";
    }
}

TEST(FinderJob, SetsBeyondSixteenBitCountsRunWhole) {
    // 70,000 short sequences: the whole search (first pass with whole sequences left out, then
    // masked windows and split recounts) gives every found motif its brute-force count.
    if (kSanitized) GTEST_SKIP() << "a large set under the sanitizers takes too long";
    // With a share of 0.97, about 67,900 of the 70,000 sequences carry the motif, which is above
    // the 16-bit limit of 65,535. A share much lower would miss the point of the test.
    const std::vector<std::string> sequences = planted_set(70, 70000, 16, kPlanted, 0.97);
    ScratchDir dir;
    dir.write("positive.fa", fasta_text(sequences));
    const uint32_t planted = string_to_code(kPlanted);
    write_candidate_cache(sample_candidates(70, 3000, {planted, (planted >> 4) | 0xF0000000u}),
                          (dir / "cands.bin").c_str());
    ScopedCwd cwd(dir.path());
    JobSettings s;
    s.min_score = 5;
    s.max_results = 4;
    // Lets the first pass run as well, so that wide counts go through both ways of leaving out
    // earlier matches.
    s.min_remaining = 90;
    JobFileSettings calc;
    calc.serialize_motifs_path = "cands.bin";
    ImportantMotifFinder finder(params_for(s), calc, "a.txt");
    finder.find();
    ASSERT_GE(finder.found_motifs().size(), 2u);
    EXPECT_EQ(finder.found_codes()[0], planted);
    EXPECT_GT(finder.found_motifs()[0].count, 65535u) << "a count beyond 16 bits";
    for (size_t i = 0; i < finder.found_motifs().size(); ++i) {
        const std::vector<uint32_t> earlier(finder.found_codes().begin(), finder.found_codes().begin() + i);
        // Motifs below first_pass_found were counted with whole sequences left out, later ones
        // with only the matched windows masked. The reference has to switch its rule at the same
        // index, while the list of earlier motifs runs on across both passes.
        const bool whole = i < finder.first_pass_found();
        EXPECT_EQ(finder.found_motifs()[i].count,
                  brute_force_count(sequences, finder.found_codes()[i], true, earlier, whole))
            << "motif " << i;
    }
    // The results files carry the wide counts through unchanged formulas.
    const std::string integer = dir.read("a.txt");
    const uint32_t first = finder.found_motifs()[0].count;
    // Compares motif, tab and presence: 8 letters plus 1 tab make the 9, and the digits follow. A
    // count of 67,900 gives 6,790,000 / 70,000 = 97, so 11 characters are compared.
    EXPECT_EQ(integer.substr(0, 9 + std::to_string(uint64_t{first} * 100 / 70000).size()),
              std::string(kPlanted) + "\t" + std::to_string(uint64_t{first} * 100 / 70000));
}

TEST(FinderJob, ContrastSetDropsWhatItExplains) {
    // The planted motif is just as frequent in the contrast set: with the filter it cannot win.
    for (const bool binomial : {true, false}) {
        SCOPED_TRACE(binomial ? "binomial" : "chi-squared");
        Job job;
        // Another seed gives a different background, while motif, size and share are those of the
        // positive set. Only the planted motif is therefore equally common in both.
        job.dir.write("contrast.fa", fasta_text(planted_set(77, 40, 100, kPlanted, 0.5)));
        JobSettings s;
        s.binomial = binomial;
        s.max_results = 1;
        s.contrast_file = "contrast.fa";
        // As with min_score, the limit has to fit the scale of the score type in use.
        s.max_contrast_score = binomial ? 3 : 10;
        job.dir.write("init.ini", ini_for(s));
        ProcessResult run = run_binary(job.dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto calls = job.calls();
        EXPECT_EQ(calls[2], "send_status|http://x|task one|filter motifs by contrast sequences");
        const auto with_contrast = job.result_lines("a1.txt");
        ASSERT_EQ(with_contrast.size(), 1u);
        EXPECT_NE(with_contrast[0].substr(0, 8), kPlanted);

        s.max_contrast_score = 0;  // a named contrast file with maximum score 0 is not used
        job.dir.write("init.ini", ini_for(s));
        // The scripts append, so without this the index below would still read the contrast status
        // of the first run.
        std::filesystem::remove(job.dir / "calls.log");
        run = run_binary(job.dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(job.result_lines("a1.txt")[0].substr(0, 8), kPlanted);
        EXPECT_EQ(job.calls()[2], "send_status|http://x|task one|find motif weights: 0");
    }
}

// An unreadable contrast file is not fatal, unlike a missing positive file: the run ends with
// status 0, and the planted motif wins as it does without a filter.
TEST(FinderJob, UnreadableContrastSetWarnsAndIsSkipped) {
    Job job;
    JobSettings s;
    s.max_results = 1;
    s.contrast_file = "missing.fa";
    s.max_contrast_score = 3;
    job.dir.write("init.ini", ini_for(s));
    const ProcessResult run = run_binary(job.dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Cannot open input file: missing.fa"), std::string::npos) << run.err;
    EXPECT_EQ(job.result_lines("a1.txt")[0].substr(0, 8), kPlanted);
}

TEST(FinderJob, MinScoreZeroEndsWhenNothingQualifies) {
    // Without a minimum score the pass runs until no candidate qualifies instead of recording
    // the empty motif for ever.
    Job job(3, 20, 40);
    std::vector<uint32_t> few(job.candidates.begin(), job.candidates.begin() + 200);
    // The planted motif may already be among the first 200, so the list is sorted and then freed
    // of duplicates; std::unique removes only neighbouring equals and needs the sort first.
    few.push_back(string_to_code(kPlanted));
    std::sort(few.begin(), few.end());
    few.erase(std::unique(few.begin(), few.end()), few.end());
    write_candidate_cache(few, (job.dir / "cands.bin").c_str());
    JobSettings s;
    s.min_score = 0;
    s.max_results = 0;  // 1000000
    job.dir.write("init.ini", ini_for(s));
    const ProcessResult run = run_binary(job.dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto found = job.result_lines("a1.txt");
    EXPECT_GE(found.size(), 1u);
    // Once found, a motif's windows are masked, so a candidate can be recorded at most once. More
    // rows than candidates would mean the pass repeats itself.
    EXPECT_LE(found.size(), few.size());
    for (const auto& line : found) EXPECT_NE(line.substr(0, 8), "????????");
}

TEST(FinderJob, CacheFileIsWrittenWhenMissing) {
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    Job job(11, 40, 100, false);
    // Replaces the fixture's file to name a cache that does not exist yet, which makes the binary
    // generate the candidates and save them.
    job.dir.write("params.json", R"({"task_name": "t", "server_url": "u", "serialize_motifs_path": "cache.bin"})");
    JobSettings s;
    s.max_results = 1;
    s.max_random_presence = 2;
    job.dir.write("init.ini", ini_for(s));
    const ProcessResult run = run_binary(job.dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(job.dir.exists("cache.bin"));
    EXPECT_NE(run.out.find("TIMER: serialize_vector_32bit: "), std::string::npos);
    std::vector<uint32_t> cached;
    read_candidate_cache(cached, (job.dir / "cache.bin").c_str());
    EXPECT_GT(cached.size(), 1000u);
    // The order is a property of the file under test, and std::binary_search on the next line is
    // only valid if it holds.
    EXPECT_TRUE(std::is_sorted(cached.begin(), cached.end()));
    EXPECT_TRUE(std::binary_search(cached.begin(), cached.end(), string_to_code(kPlanted)));
    EXPECT_EQ(job.result_lines("a1.txt")[0].substr(0, 8), kPlanted);
}

TEST(FinderResults, FileNamesAndColumns) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a.txt", "a1.txt"}, {"results", "results1"}, {"dir.v2/results", "dir1.v2/results"}};
    // The 1 goes in front of the dot, even if the dot stands in a directory name, and at the end
    // if there is none. The third pair pins this down: dir.v2/results becomes dir1.v2/results.
    for (const auto& [name, expected] : names) EXPECT_EQ(name_for_float_results(name), expected);

    // N = 200, a count of 37: presence 18 in the integer file and 18.5 in the real-valued one.
    ScratchDir dir;
    // The sequences only serve to build a finder with its background model; the motifs and counts
    // written below are made up by hand.
    dir.write("positive.fa", fasta_text(std::vector<std::string>(200, "ACGTACGTACGTACGTACGT")));
    ScopedCwd cwd(dir.path());
    JobSettings s;
    // Needed for the middle entry to be dropped: NACGTACG is ACGTACGT moved right by one with N in
    // front.
    s.skip_shifted = true;
    ImportantMotifFinder finder(params_for(s), JobFileSettings{}, "a.txt");
    const uint32_t first = string_to_code("ACGTACGT"), shifted = string_to_code("NACGTACG"),
                   other = string_to_code("TTTTTTTT");
    const std::vector<uint32_t> found_codes = {first, shifted, other};
    // Runs parallel to found_codes, entry for entry; each holds the code, the count and the score.
    const std::vector<MotifData> found = {{first, 37, 123.9}, {shifted, 10, 50.0}, {other, 1, 0.7}};
    finder.results().write_float_results(found_codes, found, *finder.stat_model(), 200);
    finder.results().write_integer_results(found_codes, found, *finder.stat_model(), 200);
    const std::string real = dir.read("a1.txt"), integer = dir.read("a.txt");
    // Puts the random weight on the same percent scale as the presence, by the same division by N
    // = 200.
    const auto weight = [&](uint32_t code) { return 100.0 * finder.stat_model()->get_random_weight(code) / 200; };
    std::ostringstream expect_real, expect_int;
    // Presence is 100 * count / 200, so 37 gives 18.5 and 1 gives 0.5. The integer file cuts these
    // to 18 and 0, and the scores 123.9 and 0.7 to 123 and 0. Weights are printed here with
    // default stream formatting, so a change of precision in the writer breaks the match.
    expect_real << "ACGTACGT\t18.5\t" << weight(first) << "\t123.9\nTTTTTTTT\t0.5\t" << weight(other) << "\t0.7\n";
    expect_int << "ACGTACGT\t18\t" << static_cast<long>(weight(first)) << "\t123\nTTTTTTTT\t0\t"
               << static_cast<long>(weight(other)) << "\t0\n";
    EXPECT_EQ(real, expect_real.str()) << "the shifted motif is left out";
    EXPECT_EQ(integer, expect_int.str());
}

TEST(FinderJob, SkipShiftedHidesShiftedMotifsButKeepsThemFound) {
    // The planted motif shifted right by one position (N first) is found second; with
    // skip_shifted it is masked and counted toward max_results but neither reported nor written.
    const std::string shifted = code_to_string((string_to_code(kPlanted) >> 4) | 0xF0000000u);
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skip_shifted" : "report all");
        Job job;
        JobSettings s;
        s.max_results = 2;
        s.skip_shifted = skip;
        job.dir.write("init.ini", ini_for(s));
        const ProcessResult run = run_binary(job.dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto calls = job.calls();
        const auto results = job.result_lines("a1.txt");
        const long reports = std::count_if(calls.begin(), calls.end(),
                                           [](const std::string& l) { return l.rfind("send_result|", 0) == 0; });
        const long iterations = std::count_if(calls.begin(), calls.end(), [](const std::string& l) {
            return l.find("find motif weights") != std::string::npos;
        });
        // The same number of iterations in both modes shows that the hidden motif used up one of
        // the two places; otherwise the skipping run would have gone on to a third.
        EXPECT_EQ(iterations, 2);
        if (!skip) {
            ASSERT_EQ(results.size(), 2u);
            EXPECT_EQ(results[1].substr(0, 8), shifted);
            EXPECT_EQ(reports, 2);
        } else {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].substr(0, 8), kPlanted);
            EXPECT_EQ(reports, 1);
        }
    }
}

TEST(FinderJob, MotifLimitOfReportedMotifsAndTheOutcome) {
    // Classic rules count the skipped shifted copy toward max_results; counting reported motifs
    // only, the search goes on past it. Either way the outcome says why it stopped and how many
    // found motifs were skipped.
    struct Case {
        bool count_reported;
        int max_results;
        double min_score;
        size_t reported;
        StopReason stop;
    };
    // In the first case the planted motif and its shifted copy fill the limit of 2, leaving one
    // reported. In the second the copy does not count, so the search must find at least three. In
    // the third the limit of 5 is out of reach, because after the planted motif nothing reportable
    // scores 20.
    const std::vector<Case> cases = {
        {false, 2, 1, 1, StopReason::motif_limit},
        {true, 2, 1, 2, StopReason::motif_limit},
        {true, 5, 20, 1, StopReason::score_limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count_reported ? "reported only" : "classic") + ", max_results " +
                     std::to_string(c.max_results));
        Job job;
        ScopedCwd cwd(job.dir.path());
        JobSettings s;
        s.max_results = c.max_results;
        s.min_score = c.min_score;
        s.skip_shifted = true;
        JobFileSettings calc;
        calc.serialize_motifs_path = "cands.bin";
        SearchRules rules;
        rules.count_reported = c.count_reported;
        ImportantMotifFinder finder(params_for(s), calc, "a.txt", no_observer(), nullptr, {}, rules);
        finder.find();
        const SearchOutcome& outcome = finder.outcome();
        EXPECT_EQ(outcome.stop, c.stop);
        // These settings leave min_remaining alone, so there is no first pass to give a reason for
        // stopping.
        EXPECT_EQ(outcome.first_pass_stop, StopReason::not_run);
        EXPECT_EQ(job.result_lines("a1.txt").size(), c.reported);
        EXPECT_EQ(job.result_lines("a1.txt")[0].substr(0, 8), kPlanted);
        EXPECT_GE(outcome.skipped_shifted, 1u) << "the planted motif shifted by one is found second";
        // Skipped motifs stay in found_motifs, so the two groups must add up; in the first case 1
        // reported and 1 skipped give 2.
        EXPECT_EQ(finder.found_motifs().size(), c.reported + outcome.skipped_shifted);
        if (c.stop == StopReason::score_limit) {
            EXPECT_LT(outcome.stop_score, c.min_score);
        }
    }
}

TEST(FinderJob, ShortSequencesLeftOutAndInfiniteScoresRefused) {
    // With the options mode's rules, records shorter than a motif leave the set and its size,
    // and a best score that is infinite (a letter the background never saw) ends the search
    // without being recorded.
    ScratchDir dir;
    ScopedCwd cwd(dir.path());
    std::vector<std::string> sequences = planted_set(5, 30, 60, kPlanted, 0.5);
    // With 4 and 7 letters neither record can hold an 8-letter motif; they bring the set from 30
    // to 32 records.
    sequences.push_back("ACGT");
    sequences.push_back("ACGTACG");
    dir.write("positive.fa", fasta_text(sequences));
    dir.write("poly_a.fa", fasta_text({std::string(60, 'A'), std::string(50, 'A')}));
    const uint32_t planted = string_to_code(kPlanted);
    write_candidate_cache(sample_candidates(5, 2000, {planted, string_to_code("TTTTTTTT")}),
                          (dir / "cands.bin").c_str());
    JobFileSettings calc;
    calc.serialize_motifs_path = "cands.bin";
    JobSettings s;
    // Takes the background from the set itself, which is what gives T a frequency of zero in the
    // poly-A set below.
    s.real_frequencies = true;
    SearchRules rules;
    rules.drop_short = true;
    rules.refuse_infinite = true;
    {
        // No search is run: the sequences are loaded by the constructor, so their count can be
        // read at once.
        ImportantMotifFinder finder(params_for(s), calc, "a.txt", no_observer(), nullptr, {}, rules);
        EXPECT_EQ(finder.sequences().count, 30);
        ImportantMotifFinder classic(params_for(s), calc, "a.txt");
        EXPECT_EQ(classic.sequences().count, 32) << "the classic job keeps them";
    }
    RunParams poly_a = params_for(s);
    poly_a.positive_file = "poly_a.fa";
    // The set holds only A, so TTTTTTTT matches on the complementary strand while the background
    // expects it zero times, and its score becomes infinite. It must end the search as refused and
    // stay out of found_motifs.
    ImportantMotifFinder finder(poly_a, calc, "a.txt", no_observer(), nullptr, {}, rules);
    finder.find();
    EXPECT_EQ(finder.outcome().stop, StopReason::infinite_score);
    EXPECT_EQ(finder.outcome().refused_motif, "TTTTTTTT") << "T never occurs on the forward strand";
    EXPECT_TRUE(finder.found_motifs().empty());
}
