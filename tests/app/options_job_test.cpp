// The options mode: whole jobs of the binary with their motif file (read by Biopython), sites
// and report (loaded in headless chromium), p-values and E-values, the motif limit, the rerun from
// the folder, input warnings, and the progress line on a terminal in both modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/cli_options.hpp"
#include "base/folder_lock.hpp"
#include "base/run_parallel.hpp"
#include "candidates/cache_plan.hpp"
#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "motifs/motif_file.hpp"
#include "report/html_report.hpp"
#include "report/significance_text.hpp"
#include "support/brute_force.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;
namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] = "usage: octamotif [options] POSITIVE.fa";

// Console lines with the seconds of the iteration log lines (six tab-separated fields) removed.
std::string without_timing(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text)) {
        std::vector<std::string> fields = split_tabs(line);
        if (fields.size() == 6 && line.find("TIMER") == std::string::npos) fields.back() = "<s>";
        std::string joined;
        for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "\t" : "") + fields[i];
        if (line.rfind("TIMER: ", 0) == 0) joined = "TIMER";
        out += joined + "\n";
    }
    return out;
}

// log.txt without the lines the options mode adds at its end ("octamotif: ..."): the console
// lines a classic run prints.
std::string classic_lines(const std::string& log) {
    std::string out;
    for (const std::string& line : lines_of(log))
        if (line.rfind("octamotif: ", 0) != 0) out += line + "\n";
    return out;
}

bool program_runs(const std::string& program, const std::vector<std::string>& args) {
    if (access(program.c_str(), X_OK) != 0) return false;
    ScratchDir dir;
    const ProcessResult run = run_in(program, dir, args);
    return run.exited && run.status == 0;
}

// Runs the binary with stderr on a pseudo-terminal and returns what the terminal received.
struct TerminalRun {
    ProcessResult process;
    std::string terminal;
};

TerminalRun run_with_terminal(const ScratchDir& dir, const std::vector<std::string>& args) {
    int master = -1, slave = -1;
    TerminalRun result;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    const std::string out_path = dir.file(".stdout");
    std::vector<char*> argv = {const_cast<char*>(OCTAMOTIF_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(slave, 2);
        execv(OCTAMOTIF_BINARY, argv.data());
        _exit(127);
    }
    close(slave);
    // Read while the child runs, so a full terminal buffer never blocks it.
    int status = 0;
    bool ended = false;
    char buffer[4096];
    while (true) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                result.terminal.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (ended) break;  // EIO once the child's side is closed
        }
        if (!ended && waitpid(child, &status, WNOHANG) == child)
            ended = true;
        else if (ended)
            break;
    }
    close(master);
    result.process.exited = WIFEXITED(status);
    result.process.status = result.process.exited ? WEXITSTATUS(status) : -1;
    result.process.out = read_file(out_path);
    fs::remove(out_path);
    return result;
}

// Loads a copy of page with script inserted before </body> in headless chromium and returns the
// document as laid out (--dump-dom).
ProcessResult run_chromium(std::string page, const std::string& script) {
    const size_t body_end = page.rfind("</body>");
    if (body_end == std::string::npos) return ProcessResult{};
    page.insert(body_end, script);
    ScratchDir browser;
    browser.write("check.html", page);
    fs::create_directories(browser / "profile");
    // A browser that hangs ends after a minute instead of holding the suite.
    return run_in("/usr/bin/timeout", browser,
                  {"60", kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + (browser / "profile").string(), "--dump-dom",
                   "file://" + (browser / "check.html").string()});
}

}  // namespace

TEST(OptionsMode, FisherJobWritesItsControlAndRerunsInItsDirectory) {
    if (kSanitized) GTEST_SKIP() << "the search visits all 15^8 words";
    ScratchDir dir;
    const std::vector<std::string> texts = planted_set(31, 40, 100, "TGASTCAW", 0.8);
    std::string fasta;
    for (size_t i = 0; i < texts.size(); ++i) fasta += ">p" + std::to_string(i) + "\n" + texts[i] + "\n";
    write_file(dir.file("pos.fa"), fasta);
    // A high least presence and a low chance-presence limit keep the sweeps short; the limit goes
    // into init.ini and rerun.json like every other setting.
    const std::vector<std::string> settings = {"--score", "fisher", "--min-presence",        "60", "--max-motifs", "2",
                                               "--seed",  "7",      "--max-random-presence", "3"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), settings.begin(), settings.end());
        return args;
    };
    const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, with({"--out", "job", "pos.fa"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> summary = lines_of(run.out);
    ASSERT_GE(summary.size(), 3u) << run.out;
    // The terminal table of the discriminative search, with the best known match as in the others.
    EXPECT_EQ(summary[1], "rank\tmotif\tpresence\tcontrol\tratio\t-log10 p\tE\tsites\tbest known match");
    ASSERT_EQ(split_tabs(summary[2]).size(), 9u) << summary[2];
    EXPECT_FALSE(split_tabs(summary[2])[8].empty()) << summary[2];
    const nlohmann::json job = nlohmann::json::parse(dir.read("job/params.json"));
    EXPECT_EQ(job.at("score"), "fisher");
    EXPECT_EQ(job.at("seed"), 7);
    EXPECT_EQ(job.at("shuffle_order"), 2);
    EXPECT_EQ(job.at("shuffle_copies"), 1);
    const std::string control = dir.read("job/control.fa");
    EXPECT_EQ(std::count(control.begin(), control.end(), '>'), 40);
    EXPECT_NE(control.find(">p0_shuffled1\n"), std::string::npos);
    EXPECT_EQ(lines_of(dir.read("job/sites.tsv"))[0],
              "motif\tsequence_number\tsequence_name\tstart\tstrand\tsite\tpresence\tcontrol\tratio\t-log10 p\tE");
    const std::string meme = dir.read("job/motifs.meme");
    const std::string e = split_tabs(summary[2])[6];
    EXPECT_NE(meme.find(" E= " + e + "\n"), std::string::npos) << e;
    EXPECT_NE(dir.read("job/report.html").find("<th>In the control</th>"), std::string::npos);

    // The positives from standard input ('-'): the same shuffled control and the same motifs.
    const auto piped = [&](const std::string& input, const std::vector<std::string>& args) {
        std::string command = "cat " + input + " | " + OCTAMOTIF_BINARY;
        for (const std::string& arg : with(args)) command += " " + arg;
        return run_in("/bin/sh", dir, {"-c", command});
    };
    const ProcessResult from_pipe = piped("pos.fa", {"--out", "piped", "-"});
    ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(dir.read("piped/control.fa"), control);
    EXPECT_EQ(dir.read("piped/a1.txt"), dir.read("job/a1.txt"));
    // The control from standard input: the job's own shuffle given as --control gives its motifs.
    write_file(dir.file("shuffled.fa"), control);
    const ProcessResult given =
        run_in(OCTAMOTIF_BINARY, dir,
               {"--score", "fisher", "--min-presence", "60", "--max-motifs", "2", "--max-random-presence", "3",
                "--control", "shuffled.fa", "--out", "given", "pos.fa"});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(dir.read("given/a1.txt"), dir.read("job/a1.txt"));
    const ProcessResult control_pipe =
        run_in("/bin/sh", dir,
               {"-c", std::string("cat shuffled.fa | ") + OCTAMOTIF_BINARY +
                          " --score fisher --min-presence 60 --max-motifs 2 --max-random-presence 3 --control - "
                          "--out control_piped pos.fa"});
    ASSERT_EQ(control_pipe.status, 0) << control_pipe.err;
    EXPECT_EQ(dir.read("control_piped/a1.txt"), dir.read("job/a1.txt"));

    // cd DIR && octamotif: the same control and the same motifs.
    ScratchDir copy;
    for (const char* name : {"init.ini", "params.json"}) fs::copy_file(dir / "job" / name, copy / name);
    const ProcessResult rerun = run_in(OCTAMOTIF_BINARY, copy);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(copy.read("control.fa"), control);
    EXPECT_EQ(copy.read("a1.txt"), dir.read("job/a1.txt"));

    // octamotif --rerun DIR: rerun.json carries the score and the shuffle, so again the same.
    const std::string rerun_json = dir.read("job/rerun.json");
    for (const char* part :
         {"\"--score\",\n    \"fisher\"", "\"--seed\",\n    \"7\"", "\"--shuffle-order\",\n    \"2\""})
        EXPECT_NE(rerun_json.find(part), std::string::npos) << part << "\n" << rerun_json;
    const std::string a1 = dir.read("job/a1.txt");
    const ProcessResult remade = run_in(OCTAMOTIF_BINARY, dir, {"--rerun", "job"});
    ASSERT_EQ(remade.status, 0) << remade.err;
    EXPECT_EQ(dir.read("job/control.fa"), control);
    EXPECT_EQ(dir.read("job/a1.txt"), a1);
    EXPECT_EQ(lines_of(remade.out)[2], summary[2]);

    // The shuffled control would replace the control.fa of the directory: refused without --force.
    const ProcessResult again = run_in(OCTAMOTIF_BINARY, dir, {"--score", "fisher", "--out", "job", "pos.fa"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("control.fa"), std::string::npos) << again.err;
}

TEST(OptionsMode, HelpAndVersion) {
    ScratchDir dir;
    const ProcessResult help = run_in(OCTAMOTIF_BINARY, dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(kUsage), std::string::npos);
    for (const char* option :
         {"--control", "--max-control-score", "--strands", "--min-score", "--max-random-presence", "--min-presence",
          "--background", "--score", "--max-motifs", "--first-pass", "--bonferroni", "--skip-shifted", "--cache",
          "--out", "--force", "--no-progress", "--threads"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProcessResult version = run_in(OCTAMOTIF_BINARY, dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("octamotif ") + kVersion + "\n");
    EXPECT_FALSE(dir.exists("octamotif_out"));
}

TEST(OptionsMode, BadInputEndsBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"--strands", "up", "p.fa"},
         2,
         std::string("octamotif: --strands: 'up' is not allowed; use both or forward\n") + kUsage},
        {{"missing.fa"}, 1, "Cannot open input file: missing.fa\n"},
        {{"bad.fa"},
         1,
         "bad.fa line 2: '-' is not a nucleotide letter (A, C, G, T or another IUPAC letter, either case)\n"},
        // N no longer refuses the job, but a set without a window free of it cannot run.
        {{"n.fa"}, 1, "The positive set n.fa has no window of 8 letters free of N and other left-out letters"},
        {{"headers.fa"}, 1, "Input sequences file is empty\n"},
        {{"p.fa", "--control", "missing.fa", "--max-control-score", "3"}, 1, "Cannot open input file: missing.fa\n"},
        {{"p.fa", "--out", "p.fa"}, 2, "octamotif: --out: 'p.fa' exists and is not a directory\n"},
        // A device without line ends fails after a bounded read, its bytes shown escaped.
        {{"/dev/zero"}, 1, "/dev/zero line 1: byte 0x00 is not a nucleotide letter"},
        // A FIFO as cache would wait for a writer for ever.
        {{"p.fa", "--cache", "fifo"}, 2, "octamotif: --cache: 'fifo' is a FIFO; the cache must be a regular file"},
        {{"p.fa", "--cache", "other.bin"},
         2,
         "octamotif: --cache: 'other.bin' was made with strands forward, background markov2, maximum presence by "
         "chance 2%, and this job has strands both, background nucleotide, maximum presence by chance 30%; give the "
         "same settings, or another --cache file\n"},
        // An input at the name of an output in --out would be replaced by the job, even with --force.
        {{"out/a.txt", "--out", "out", "--force"}, 2, "octamotif: POSITIVE.fa: 'out/a.txt' is the file a.txt of --out"},
        {{"p.fa", "--control", "out/init.ini", "--max-control-score", "3", "--out", "out", "--force"},
         2,
         "octamotif: --control: 'out/init.ini' is the file init.ini of --out"},
        {{"-", "--control", "-", "--max-control-score", "3"},
         2,
         "octamotif: POSITIVE.fa and --control cannot both be '-'"},
        {{"p.fa", "--cache", "out/a1.txt", "--out", "out"},
         2,
         "octamotif: --cache: 'out/a1.txt' is the file a1.txt of --out"},
        // The system refusing the output directory is no bad command line.
        {{"p.fa", "--out", "p.fa/sub"}, 1, "--out: cannot create 'p.fa/sub': Not a directory\n"},
        {{"--rerun", "nowhere"}, 1, "Cannot rerun nowhere: it holds no readable rerun.json"},
        {{"short.fa"}, 1, "The positive set short.fa has no sequence of 8 or more nucleotides"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ScratchDir dir;
        dir.write("p.fa", ">a\nACGTACGTAC\n");
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        write_candidate_cache({0x11111111}, dir.file("other.bin").c_str());
        save_cache_settings(dir.file("other.bin"), CacheSettings{false, true, 2, 0.02});
        fs::create_directories(dir / "out");
        dir.write("out/a.txt", ">a\nACGTACGTAC\n");
        dir.write("out/init.ini", ">a\nACGTACGTAC\n");
        dir.write("my set.fa", ">a\nACGTACGTAC\n");
        dir.write("bad.fa", ">a\nAC-N\n");
        dir.write("n.fa", ">a\nACGTNACGTAC\n>b\nACGN\n");
        dir.write("headers.fa", ">a\n>b\n");
        dir.write("short.fa", ">a\nACGTACG\n>b\nACG\n");
        const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, c.args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir.exists("octamotif_out"));
        EXPECT_EQ(dir.read("out/a.txt"), ">a\nACGTACGTAC\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
    }
}

// One options-mode job on the example set, shared by the tests below.
class ExampleJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (kSanitized) return;
        shared_dir = new ScratchDir;
        fs::create_directories(*shared_dir / "input");
        fs::copy_file(fs::path(OCTAMOTIF_SOURCE_DIR) / "examples" / "positive.fa",
                      *shared_dir / "input" / "positive.fa");
        shared_run = new ProcessResult(
            run_in(OCTAMOTIF_BINARY, *shared_dir,
                   {"input/positive.fa", "--out", "job", "--max-random-presence", "10", "--min-score", "20",
                    "--bonferroni", "--max-motifs", "5", "--keep-shifted", "--formats", "meme,jaspar,transfac,homer"}));
    }
    static void TearDownTestSuite() {
        delete shared_run;
        delete shared_dir;
        shared_run = nullptr;
        shared_dir = nullptr;
    }
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
        ASSERT_TRUE(shared_run->exited);
        ASSERT_EQ(shared_run->status, 0) << shared_run->err;
    }
    static std::string job_file(const std::string& name) { return read_file((*shared_dir / "job" / name).string()); }

    // Motif word -> its sites (sequence number, sequence name, start, strand, site word).
    static std::map<std::string, std::vector<std::vector<std::string>>> sites() {
        std::map<std::string, std::vector<std::vector<std::string>>> by_motif;
        const std::vector<std::string> lines = lines_of(job_file("sites.tsv"));
        for (size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> fields = split_tabs(lines[i]);
            const std::string motif = fields[0];
            fields.erase(fields.begin());
            by_motif[motif].push_back(fields);
        }
        return by_motif;
    }

    static ScratchDir* shared_dir;
    static ProcessResult* shared_run;
};
ScratchDir* ExampleJob::shared_dir = nullptr;
ProcessResult* ExampleJob::shared_run = nullptr;

TEST_F(ExampleJob, WritesEveryFileAndASummary) {
    for (const char* name : {"init.ini", "log.txt", "a.txt", "a1.txt", "_results.txt", "motifs.meme", "sites.tsv",
                             "report.html", "known.tsv", "motifs.jaspar", "motifs.transfac", "motifs.motif"})
        EXPECT_TRUE(fs::exists(*shared_dir / "job" / name)) << name;
    for (const auto& entry : fs::directory_iterator(*shared_dir / "job"))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    EXPECT_EQ(shared_run->err, "") << "no progress without a terminal";
    const std::vector<std::string> out = lines_of(shared_run->out);
    ASSERT_GE(out.size(), 3u) << shared_run->out;
    EXPECT_EQ(out[0], "3 motifs in 150 sequences; report: job/report.html");
    EXPECT_EQ(out[1], "rank\tmotif\tpresence\texpected\tscore\tp-value\tE-value\tsites\tbest known match");
    EXPECT_EQ(out[2].rfind("1\tTGCRTCAW\t41.3%\t", 0), 0u) << out[2];
}

TEST_F(ExampleJob, MotifFilesInEveryFormatHoldTheSameMatrices) {
    const std::vector<MotifMatrix> meme = read_motif_file((*shared_dir / "job" / "motifs.meme").string());
    ASSERT_EQ(meme.size(), sites().size());
    for (const char* name : {"motifs.jaspar", "motifs.transfac", "motifs.motif"}) {
        SCOPED_TRACE(name);
        const std::string text = job_file(name);
        const std::vector<MotifMatrix> other = read_motif_file((*shared_dir / "job" / name).string());
        ASSERT_EQ(other.size(), meme.size());
        for (size_t m = 0; m < meme.size(); ++m) {
            EXPECT_EQ(other[m].id, meme[m].id);
            ASSERT_EQ(other[m].columns.size(), 8u);
            for (size_t p = 0; p < 8; ++p)
                for (size_t l = 0; l < 4; ++l) EXPECT_NEAR(other[m].columns[p][l], meme[m].columns[p][l], 1e-6);
        }
    }
}

TEST_F(ExampleJob, KnownMatchesAndShiftedMotifsAreMarked) {
    // --keep-shifted keeps the planted TGCRTCAW's shifted forms (GCRTCAWN, TGAYGCAN on the other
    // strand): each is marked like #1, none removed.
    const std::vector<std::string> table = lines_of(job_file("known.tsv"));
    ASSERT_GE(table.size(), 1u);
    EXPECT_EQ(table[0], "motif\trank\ttarget_id\ttarget_name\tp\tE\tq\toffset\tstrand\toverlap");
    // The motif rows, then the line that says why the search stopped (no shifted copy is skipped).
    const std::vector<std::string> out = lines_of(shared_run->out);
    ASSERT_EQ(out.size(), 3 + sites().size()) << shared_run->out;
    EXPECT_EQ(out.back().rfind("search stopped: ", 0), 0u);
    const std::string report = job_file("report.html");
    for (size_t i = 2; i + 1 < out.size(); ++i) {
        SCOPED_TRACE(out[i]);
        const std::vector<std::string> fields = split_tabs(out[i]);
        ASSERT_EQ(fields.size(), 9u);
        if (fields[0] == "1") {
            EXPECT_EQ(fields[1], "TGCRTCAW");
            EXPECT_EQ(fields[8].find("like #"), std::string::npos);
            continue;
        }
        std::smatch mark;
        ASSERT_TRUE(
            std::regex_search(fields[8], mark, std::regex("like #1 \\(shift (-?\\d)(, reverse complement)?\\)")));
        EXPECT_NE(report.find(mark[0].str()), std::string::npos);
        const std::string row = fields[1] + "\t" + fields[0] + "\t#1\tTGCRTCAW\t";
        bool in_table = false;
        for (const std::string& line : table) {
            if (line.rfind(row, 0) != 0) continue;
            in_table = true;
            const std::vector<std::string> cells = split_tabs(line);
            EXPECT_EQ(cells[7], mark[1].str());
            EXPECT_EQ(cells[8], mark[2].matched ? "-" : "+");
        }
        EXPECT_TRUE(in_table) << job_file("known.tsv");
    }
    EXPECT_NE(report.find("<th>Known motifs</th>"), std::string::npos);
    EXPECT_NE(report.find("Rauluseviciute et al., Nucleic Acids Res. 2024"), std::string::npos);
}

TEST_F(ExampleJob, SitesMatchTheirMotifsAndTheCountedSequences) {
    // a1.txt gives each motif's presence; its sites lie in exactly that many sequences.
    const auto by_motif = sites();
    const std::vector<std::string> results = lines_of(job_file("a1.txt"));
    ASSERT_EQ(by_motif.size(), results.size());
    for (const std::string& line : results) {
        const std::vector<std::string> fields = split_tabs(line);
        SCOPED_TRACE(fields[0]);
        const uint32_t motif = string_to_code(fields[0]);
        const auto found = by_motif.find(fields[0]);
        ASSERT_NE(found, by_motif.end());
        std::set<std::string> sequences;
        for (const auto& site : found->second) {
            sequences.insert(site[0]);
            EXPECT_EQ(site[1], "seq" + site[0]) << "the example names its sequences by number";
            const uint32_t word = string_to_code(site[4]);
            EXPECT_EQ(word & motif, word) << site[4] << " does not match";
            EXPECT_TRUE(site[3] == "+" || site[3] == "-");
            EXPECT_GE(std::stoi(site[2]), 1);
            EXPECT_LE(std::stoi(site[2]), 193);
        }
        EXPECT_NEAR(100.0 * static_cast<double>(sequences.size()) / 150.0, std::stod(fields[1]), 1e-3);
    }
}

TEST_F(ExampleJob, ClassicRunInTheDirectoryRepeatsTheJob) {
    // cd DIR && octamotif: the same results files, and the console lines log.txt kept.
    ScratchDir copy;
    for (const char* name : {"init.ini"}) fs::copy_file(*shared_dir / "job" / name, copy / name);
    const ProcessResult rerun = run_binary(copy);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(copy.read("a.txt"), job_file("a.txt"));
    EXPECT_EQ(copy.read("a1.txt"), job_file("a1.txt"));
    EXPECT_EQ(without_timing(rerun.out), without_timing(classic_lines(job_file("log.txt"))));
    EXPECT_NE(
        rerun.out.find((*shared_dir / "input" / "positive.fa").string() + "\tFile with positive set of sequences"),
        std::string::npos)
        << "the input path is absolute in init.ini";
}

TEST_F(ExampleJob, BiopythonReadsTheMotifFile) {
    if (!program_runs(kSystemPython, {"-c", "import Bio.motifs"}))
        GTEST_SKIP() << "Biopython is not installed for " << kSystemPython << " (scripts/setup.sh installs it)";
    ScratchDir work;
    work.write("read.py",
               "import sys\nfrom Bio import motifs\n"
               "with open(sys.argv[1]) as handle:\n"
               "    record = motifs.parse(handle, 'minimal')\n"
               "print('alphabet', record.alphabet)\n"
               "print('background', ' '.join('%.3f' % record.background[l] for l in 'ACGT'))\n"
               "for m in record:\n"
               "    print('motif', m.name, m.length, m.num_occurrences, m.degenerate_consensus, m.evalue)\n");
    const ProcessResult run = run_in(kSystemPython, work, {"read.py", (*shared_dir / "job" / "motifs.meme").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    const auto by_motif = sites();
    ASSERT_EQ(lines.size(), 2 + by_motif.size()) << run.out;
    EXPECT_EQ(lines[0], "alphabet ACGT");
    EXPECT_EQ(lines[1].rfind("background 0.25", 0), 0u) << lines[1];
    const std::vector<std::string> results = lines_of(job_file("a1.txt"));
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string word = split_tabs(results[i])[0];
        std::istringstream fields(lines[2 + i]);
        std::string tag, name, consensus;
        size_t length = 0, nsites = 0;
        double evalue = 0;
        fields >> tag >> name >> length >> nsites >> consensus >> evalue;
        EXPECT_EQ(name, word) << "motifs in the order reported";
        EXPECT_EQ(length, 8u);
        EXPECT_EQ(nsites, by_motif.at(word).size());
        EXPECT_GT(evalue, 0.0);
        if (i == 0) {
            EXPECT_EQ(consensus, "TGCRTCAW") << "the planted motif's sites give back its IUPAC word";
            EXPECT_LT(evalue, 1e-20);
        }
    }
}

TEST_F(ExampleJob, ChromiumDrawsEveryLogo) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed (scripts/setup.sh installs it)";
    // The page itself runs no script: a copy gets one that measures every logo once laid out.
    std::string page = job_file("report.html");
    const std::string checker =
        "<script>(function(){const logos=[...document.querySelectorAll('svg.logo')];"
        "let drawn=0;for(const logo of logos){const box=logo.getBoundingClientRect();"
        "const tall=[...logo.querySelectorAll('path.glyph')].filter(g=>g.getBoundingClientRect().height>=1);"
        "if(box.width>0&&box.height>0&&tall.length>0)drawn++;}"
        "const out=document.createElement('pre');out.id='logo-check';"
        "out.textContent='logos drawn '+drawn+' of '+logos.length;document.body.appendChild(out);})();</script>";
    const ProcessResult run = run_chromium(page, checker);
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("logos drawn (\\d+) of (\\d+)")))
        << run.out.substr(0, 500);
    const size_t motifs = sites().size();
    EXPECT_EQ(std::stoul(match[2]), 2 * motifs) << "a logo and its reverse complement per motif";
    EXPECT_EQ(match[1], match[2]);
}

TEST_F(ExampleJob, EarlierResultsAreKeptUnlessForced) {
    ScratchDir work;
    fs::copy(*shared_dir / "job", work / "job");
    fs::copy_file(*shared_dir / "input" / "positive.fa", work / "positive.fa");
    work.write("job/notes.txt", "mine");
    work.write("job/params.json", "{\"task_name\": \"mine\"}");
    const std::string report = work.read("job/report.html");
    const ProcessResult refused = run_in(OCTAMOTIF_BINARY, work, {"positive.fa", "--out", "job"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--out: 'job' holds results of an earlier job"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(work.read("job/report.html"), report);

    // A forced job that finds nothing replaces the results and leaves other files alone.
    const ProcessResult forced =
        run_in(OCTAMOTIF_BINARY, work,
               {"positive.fa", "--out", "job", "--force", "--min-score", "1000", "--max-random-presence", "2"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(lines_of(forced.out).at(0), "0 motifs in 150 sequences; report: job/report.html");
    EXPECT_EQ(lines_of(forced.out).at(1).rfind("search stopped: the best remaining score, ", 0), 0u) << forced.out;
    EXPECT_EQ(work.read("job/notes.txt"), "mine");
    EXPECT_NE(work.read("job/params.json").find("\"iupac_letters\": true"), std::string::npos)
        << "params.json is the job's own, recording how it reads its input";
    EXPECT_FALSE(work.exists("job/a.txt")) << "a job without motifs writes no results files";
    EXPECT_EQ(lines_of(work.read("job/sites.tsv")).size(), 1u);
    EXPECT_EQ(work.read("job/motifs.meme").find("MOTIF"), std::string::npos);
    EXPECT_NE(work.read("job/report.html").find("No motif reached the minimum score"), std::string::npos);
}

TEST(Progress, OnATerminalOnlyAndNeverOnStandardOutput) {
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    ScratchDir dir;
    for (const auto& entry : fs::directory_iterator(fs::path(OCTAMOTIF_SOURCE_DIR) / "examples"))
        fs::copy_file(entry.path(), dir / entry.path().filename().string());
    const ProcessResult plain = run_binary(dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string plain_a = dir.read("a.txt");

    const TerminalRun classic = run_with_terminal(dir, {});
    ASSERT_EQ(classic.process.status, 0) << classic.terminal;
    EXPECT_EQ(without_timing(classic.process.out), without_timing(plain.out)) << "standard output is unchanged";
    EXPECT_EQ(dir.read("a.txt"), plain_a);
    for (const char* part : {"\r\033[Koctamotif: generating candidates", "octamotif: iteration 1, counting ",
                             "octamotif: iteration 1, best score ", "octamotif: iteration 4"})
        EXPECT_NE(classic.terminal.find(part), std::string::npos) << part << " in " << classic.terminal;
    EXPECT_EQ(classic.terminal.find('\n'), std::string::npos) << "one updating line";

    const TerminalRun options = run_with_terminal(dir, {"positive.fa", "--out", "o1", "--max-random-presence", "10"});
    ASSERT_EQ(options.process.status, 0) << options.terminal;
    EXPECT_NE(options.terminal.find("octamotif: writing the report"), std::string::npos) << options.terminal;
    const TerminalRun quiet =
        run_with_terminal(dir, {"positive.fa", "--out", "o2", "--max-random-presence", "10", "--no-progress"});
    ASSERT_EQ(quiet.process.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    EXPECT_EQ(quiet.process.out.substr(quiet.process.out.find('\n')),
              options.process.out.substr(options.process.out.find('\n')));
}

TEST(OptionsMode, CachedCandidatesJobWithFirstPass) {
    // A small job from a cached candidate list (so it runs in every build): the directory gets
    // a params.json for the cache, the classic rerun there repeats it, and the sites of both
    // passes lie in as many sequences as a1.txt reports.
    ScratchDir dir;
    const std::vector<std::string> sequences = planted_set(21, 40, 90, "TGCRTCAW", 0.5);
    fs::create_directories(dir / "data");
    dir.write("data/set.fa", fasta_text(sequences));
    const uint32_t planted = string_to_code("TGCRTCAW");
    write_candidate_cache(sample_candidates(21, 4000, {planted, (planted >> 4) | 0xF0000000u}),
                          (dir / "data" / "cands.bin").c_str());
    const ProcessResult run =
        run_in(OCTAMOTIF_BINARY, dir,
               {"data/set.fa", "--cache", "data/cands.bin", "--out", "res", "--min-score", "1", "--max-motifs", "6",
                "--first-pass", "30", "--background", "neutral", "--keep-shifted"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json job = nlohmann::json::parse(dir.read("res/params.json"));
    EXPECT_EQ(job.at("serialize_motifs_path"), (dir / "data" / "cands.bin").string());

    std::map<std::string, std::set<std::string>> sequences_of;
    const std::vector<std::string> site_lines = lines_of(dir.read("res/sites.tsv"));
    for (size_t i = 1; i < site_lines.size(); ++i) {
        const std::vector<std::string> fields = split_tabs(site_lines[i]);
        sequences_of[fields[0]].insert(fields[1]);
    }
    const std::vector<std::string> results = lines_of(dir.read("res/a1.txt"));
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(split_tabs(results[0])[0], "TGCRTCAW");
    for (const std::string& line : results) {
        const std::vector<std::string> fields = split_tabs(line);
        SCOPED_TRACE(fields[0]);
        EXPECT_NEAR(100.0 * static_cast<double>(sequences_of[fields[0]].size()) / 40.0, std::stod(fields[1]), 1e-3);
    }
    EXPECT_EQ(lines_of(dir.read("res/motifs.meme")).size(), 8 + 11 * results.size());

    ScratchDir copy;
    for (const char* name : {"init.ini", "params.json"}) fs::copy_file(dir / "res" / name, copy / name);
    const ProcessResult rerun = run_binary(copy);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(copy.read("a1.txt"), dir.read("res/a1.txt"));
    EXPECT_EQ(without_timing(rerun.out), without_timing(classic_lines(dir.read("res/log.txt"))));
}

TEST(OptionsMode, LinkInTheOutputDirectoryCountsAsAnEarlierResult) {
    // Writing log.txt through a dangling link would create a file elsewhere.
    ScratchDir dir;
    dir.write("p.fa", ">a\nACGTACGTAC\n");
    fs::create_directories(dir / "out");
    fs::create_symlink(dir / "elsewhere.txt", dir / "out" / "log.txt");
    const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, {"p.fa", "--out", "out"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("holds the files of an earlier job that did not finish (log.txt)"), std::string::npos)
        << run.err;
    EXPECT_FALSE(dir.exists("elsewhere.txt"));
}

namespace {

// A small options-mode job that runs in every build: a planted set and a cached candidate list
// (with its settings file) under data/.
struct SmallJob {
    ScratchDir dir;
    std::vector<std::string> args = {"--cache", "data/cands.bin", "--min-score", "1", "--max-motifs",
                                     "3",       "--background",   "neutral"};
    explicit SmallJob(uint32_t seed = 21, const std::string& motif = "TGCRTCAW") {
        fs::create_directories(dir / "data");
        const std::vector<std::string> set = planted_set(seed, 40, 90, motif, 0.5);
        dir.write("data/set.fa", fasta_text(set));
        dir.write("data/control.fa", fasta_text(set));
        write_candidate_cache(sample_candidates(seed, 4000, {string_to_code(motif)}),
                              (dir / "data" / "cands.bin").c_str());
        const CliOptions options = parse_cli_options(with({"data/set.fa"}));
        const RunParams params = to_run_params(ini_settings(options, "p", ""));
        save_cache_settings((dir / "data" / "cands.bin").string(),
                            CacheSettings{params.complementary, params.real_frequencies, params.markov_order,
                                          params.max_random_presence});
    }
    std::vector<std::string> with(std::vector<std::string> front) const {
        front.insert(front.end(), args.begin(), args.end());
        return front;
    }
    std::string command(const std::string& front) const {
        std::string text = front;
        for (const std::string& arg : args) text += " " + arg;
        return text;
    }
};

// The files of a finished job's output directory, by name (the lock file left out).
std::map<std::string, std::string> output_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != kLockFileName)
            files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

}  // namespace

// Each input is read once: a positive set from a pipe (as '-' or /dev/stdin) and a control set
// from a FIFO give the results of the same files on disk.
TEST(OptionsMode, EachInputIsReadOnce) {
    SmallJob job;
    const std::string binary = OCTAMOTIF_BINARY;
    const ProcessResult plain = run_in(binary, job.dir, job.with({"data/set.fa", "--out", "plain"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProcessResult controlled =
        run_in(binary, job.dir,
               job.with({"data/set.fa", "--control", "data/control.fa", "--max-control-score", "5", "--out", "ctl"}));
    ASSERT_EQ(controlled.status, 0) << controlled.err;
    ASSERT_NE(job.dir.read("plain/a1.txt"), job.dir.read("ctl/a1.txt")) << "the control set changes the results";
    struct Case {
        const char* name;
        std::string command;
        std::string reference;  // output directory of the same job on files
    };
    const std::vector<Case> cases = {
        {"'-' from a pipe", "cat data/set.fa | " + job.command(binary + " - --out o"), "plain"},
        {"/dev/stdin from a pipe", "cat data/set.fa | " + job.command(binary + " /dev/stdin --out o"), "plain"},
        {"control set from a FIFO",
         "mkfifo c.fifo && { cat data/control.fa > c.fifo & } && " +
             job.command(binary + " data/set.fa --control c.fifo --max-control-score 5 --out o"),
         "ctl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(job.dir / "o");
        fs::remove(job.dir / "c.fifo");
        const ProcessResult run = run_in("/bin/sh", job.dir, {"-c", c.command});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(job.dir.read("o/a1.txt"), job.dir.read(c.reference + "/a1.txt"));
        EXPECT_EQ(job.dir.read("o/sites.tsv"), job.dir.read(c.reference + "/sites.tsv"));
        EXPECT_EQ(run.out.substr(0, run.out.find(';')), "3 motifs in 40 sequences");
    }
}

// While a job holds an output directory another is refused, naming the holder, and writes nothing.
TEST(OptionsMode, DirectoryInUseIsRefused) {
    SmallJob job;
    fs::create_directories(job.dir / "out");
    const FolderLock lock((job.dir / "out").string());
    ASSERT_TRUE(lock.held());
    const ProcessResult run = run_in(OCTAMOTIF_BINARY, job.dir, job.with({"data/set.fa", "--out", "out"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "out is in use by another octamotif job (pid " + std::to_string(getpid()) + ")\n");
    EXPECT_TRUE(output_files(job.dir / "out").empty());
}

// Two jobs into one directory at once, many times: without --force exactly one runs and the
// other is refused (in use, or holding the first one's results); with --force a job that runs
// replaces the other's files whole. Either way the directory holds one job's files, all of them.
TEST(OptionsMode, RacingJobsNeverMixTheirFiles) {
    SmallJob first(21, "TGCRTCAW"), second(22, "GGATCCAA");
    ScratchDir shared;
    const std::vector<const SmallJob*> jobs = {&first, &second};
    int refused_in_use = 0;
    for (int round = 0; round < 12; ++round) {
        const bool force = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (force ? ", --force" : ""));
        fs::remove_all(shared / "out");
        std::vector<ProcessResult> runs(2);
        run_parallel(2, [&](uint32_t i) {
            std::vector<std::string> args = jobs[i]->with({"data/set.fa", "--out", (shared / "out").string()});
            if (force) args.push_back("--force");
            runs[i] = run_in(OCTAMOTIF_BINARY, jobs[i]->dir, args);
        });
        std::vector<size_t> done;
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(runs[i].exited);
            if (runs[i].status == 0) {
                done.push_back(i);
                continue;
            }
            const bool in_use = runs[i].err.find(" is in use by another octamotif job (pid ") != std::string::npos;
            refused_in_use += in_use;
            EXPECT_TRUE(in_use || (!force && runs[i].status == 2 &&
                                   runs[i].err.find("holds results of an earlier job") != std::string::npos))
                << runs[i].err;
        }
        ASSERT_FALSE(done.empty()) << "one job always runs";
        if (!force) {
            EXPECT_EQ(done.size(), 1u) << "without --force one job only";
        }
        // The files are those of one job that ran: its set, its motif, every file whole.
        const std::map<std::string, std::string> files = output_files(shared / "out");
        ASSERT_EQ(files.count("init.ini"), 1u);
        const size_t owner = files.at("init.ini").find((first.dir / "data").string()) != std::string::npos ? 0 : 1;
        EXPECT_NE(std::find(done.begin(), done.end(), owner), done.end()) << "the files of a job that was refused";
        const std::string set_path = (jobs[owner]->dir / "data" / "set.fa").string();
        const std::string motif = owner == 0 ? "TGCRTCAW" : "GGATCCAA";
        std::set<std::string> names;
        for (const auto& [name, text] : files) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"init.ini", "log.txt", "a.txt", "a1.txt", "_results.txt", "params.json",
                                                "motifs.meme", "sites.tsv", "report.html", "rerun.json", "known.tsv"}));
        EXPECT_NE(files.at("init.ini").find(set_path), std::string::npos);
        EXPECT_NE(files.at("log.txt").find(set_path), std::string::npos);
        EXPECT_EQ(files.at("a1.txt").substr(0, 8), motif);
        EXPECT_EQ(files.at("a.txt").substr(0, 8), motif);
        EXPECT_EQ(split_tabs(lines_of(files.at("sites.tsv"))[1])[0], motif);
        EXPECT_NE(files.at("motifs.meme").find("MOTIF " + motif), std::string::npos);
        EXPECT_NE(files.at("report.html").find(motif), std::string::npos);
        EXPECT_EQ(files.at("report.html").substr(files.at("report.html").size() - 8), "</html>\n");
        // The iteration log holds the lines of this job's console, no more.
        size_t iterations = 0;
        for (const std::string& line : lines_of(files.at("log.txt"))) iterations += split_tabs(line).size() == 6;
        EXPECT_EQ(lines_of(files.at("_results.txt")).size(), iterations);
    }
    EXPECT_GT(refused_in_use, 0) << "the jobs never overlapped; the test proves little";
}

// A forced job that fails (in the search, or writing a file) leaves the earlier results exactly
// as they were, and no file of its own; a write failure names the final file and the reason.
TEST(OptionsMode, FailedForcedJobKeepsTheEarlierResults) {
    struct Case {
        const char* name;
        std::string set;           // FASTA text of the new job's positive set
        uint64_t file_size_limit;  // 0: none
        std::string err_start;
    };
    SmallJob job;
    const std::string out = (job.dir / "out").string();
    const std::vector<Case> cases = {
        {"a set the search refuses", ">a\nACGTAC\n", 0, "The positive set "},
        {"a write that fails", job.dir.read("data/set.fa"), 4096, "Cannot write " + out + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(job.dir / "out");
        const ProcessResult first = run_in(OCTAMOTIF_BINARY, job.dir, job.with({"data/set.fa", "--out", "out"}));
        ASSERT_EQ(first.status, 0) << first.err;
        const std::map<std::string, std::string> before = output_files(job.dir / "out");
        job.dir.write("data/new.fa", c.set);
        const ProcessResult forced =
            run_in(OCTAMOTIF_BINARY, job.dir, job.with({"data/new.fa", "--out", "out", "--force", "--keep-shifted"}),
                   -1, 0, c.file_size_limit);
        ASSERT_TRUE(forced.exited);
        EXPECT_EQ(forced.status, 1);
        EXPECT_EQ(forced.err.rfind(c.err_start, 0), 0u) << forced.err;
        if (c.file_size_limit) {
            EXPECT_NE(forced.err.find("(File too large)"), std::string::npos) << forced.err;
        }
        EXPECT_EQ(output_files(job.dir / "out"), before) << "nothing added, removed or changed";
    }
}
TEST_F(ExampleJob, ChromiumShowsTheRunHeaderAndLinksToTheFolder) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed (scripts/setup.sh installs it)";
    // A copy of the page gets a script that writes out, once laid out, every header row that is
    // drawn and every link with its target.
    const std::string checker =
        "<script>(function(){const out=document.createElement('pre');out.id='header-check';let t='';"
        "for(const row of document.querySelectorAll('table.run tr')){const box=row.getBoundingClientRect();"
        "if(box.width>0&&box.height>0)t+='row '+row.id+': '+row.cells[1].textContent+'\\n';}"
        "for(const a of document.querySelectorAll('a[href]')){const box=a.getBoundingClientRect();"
        "if(box.width>0&&box.height>0)t+='link '+a.getAttribute('href')+'\\n';}"
        "out.textContent=t;document.body.appendChild(out);})();</script>";
    const ProcessResult run = run_chromium(job_file("report.html"), checker);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> rows;
    std::vector<std::string> links;
    for (const std::string& line : lines_of(run.out)) {
        // The first row shares its line with the script and the opening tag of what it wrote; the
        // page's long lines are cut by hand (a regular expression over them overflows the stack).
        const std::string tag = "<pre id=\"header-check\">";
        const size_t at = line.find(tag);
        const std::string text = at == std::string::npos ? line : line.substr(at + tag.size());
        if (text.rfind("row ", 0) == 0 && text.find(": ") != std::string::npos)
            rows[text.substr(4, text.find(": ") - 4)] = text.substr(text.find(": ") + 2);
        if (text.rfind("link ", 0) == 0 && text.find_first_of(" '", 5) == std::string::npos)
            links.push_back(text.substr(5));
    }
    struct Row {
        const char* id;
        std::string pattern;
    };
    const std::vector<Row> expected = {
        {"version", std::string("octamotif ") + kVersion},
        {"command",
         "octamotif input/positive.fa --out job --max-random-presence 10 --min-score 20 --bonferroni "
         "--max-motifs 5 --keep-shifted --formats meme,jaspar,transfac,homer"},
        {"started", "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC"},
        {"run-time", "\\d+\\.\\d s"},
        {"background", "letter frequencies of the set: A 0\\.2\\d\\d C 0\\.\\d+ G 0\\.\\d+ T 0\\.\\d+"},
        {"stop", "the best remaining score, -?[0-9.]+, is below the minimum score 20"},
    };
    for (const Row& row : expected) {
        SCOPED_TRACE(row.id);
        ASSERT_EQ(rows.count(row.id), 1u) << run.out.substr(0, 2000);
        EXPECT_TRUE(std::regex_match(rows[row.id], std::regex(row.pattern))) << rows[row.id];
    }
    // Links lead to the folder's own files, every one of which is there.
    const std::set<std::string> linked(links.begin(), links.end());
    for (const char* name :
         {"motifs.meme", "sites.tsv", "log.txt", "rerun.json", "a.txt", "a1.txt", "_results.txt", "init.ini"})
        EXPECT_EQ(linked.count(name), 1u) << name;
    for (const std::string& link : links) EXPECT_TRUE(fs::exists(*shared_dir / "job" / link)) << link;
    // Every motif after the first was counted with the earlier ones masked, and says so.
    const std::string page = job_file("report.html");
    size_t masked = 0;
    for (size_t at = page.find("after masking earlier motifs"); at != std::string::npos;
         at = page.find("after masking earlier motifs", at + 1))
        ++masked;
    EXPECT_EQ(masked, sites().size() - 1);
    EXPECT_NE(page.find("<th>E-value</th>"), std::string::npos);
}

namespace {

// Summary rows of a job (after the first line, up to the first line that is not a row), split.
std::vector<std::vector<std::string>> summary_rows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = lines_of(out);
    for (size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> fields = split_tabs(lines[i]);
        if (fields.size() != 9) break;
        rows.push_back(fields);
    }
    return rows;
}

// Motif word -> the sequences its sites lie in (sites.tsv).
std::map<std::string, std::set<std::string>> sequences_of_sites(const std::string& tsv) {
    std::map<std::string, std::set<std::string>> by_motif;
    const std::vector<std::string> lines = lines_of(tsv);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split_tabs(lines[i]);
        by_motif[fields[0]].insert(fields[1]);
    }
    return by_motif;
}

// Per-window probability of a motif under the neutral background: each position's letters / 4.
double neutral_probability(const std::string& motif) {
    double p = 1.0;
    for (const char c : motif) p *= static_cast<double>(std::popcount(string_to_code(std::string(8, c)) & 15u)) / 4;
    return p;
}

// A scratch job with a seeded planted set and a cached candidate list holding the given motifs
// (so that it runs in any build).
struct CachedJob {
    ScratchDir dir;
    explicit CachedJob(const std::vector<std::string>& sequences, const std::vector<std::string>& motifs,
                       const std::string& folder = "data") {
        fs::create_directories(dir / folder);
        dir.write(folder + "/set.fa", fasta_text(sequences));
        std::vector<uint32_t> extra;
        for (const std::string& motif : motifs) extra.push_back(string_to_code(motif));
        write_candidate_cache(sample_candidates(21, 4000, extra), (dir / folder / "cands.bin").c_str());
    }
};

}  // namespace

TEST(OptionsMode, PValueOfTheFirstMotifIsItsTail) {
    // 40 sequences of 100 nt, both strands, neutral background: the first motif's p-value is the
    // binomial tail of its count over 40 with 186 windows per sequence, or the chi-squared tail
    // of (k - E)^2 / E; E-value = p x 15^8 in the summary and in motifs.meme.
    for (const char* score : {"binomial", "chi2"}) {
        SCOPED_TRACE(score);
        CachedJob job(planted_set(21, 40, 100, "TGCRTCAW", 0.5), {"TGCRTCAW"});
        const ProcessResult run = run_in(OCTAMOTIF_BINARY, job.dir,
                                         {"data/set.fa", "--cache", "data/cands.bin", "--out", "res", "--background",
                                          "neutral", "--score", score, "--max-motifs", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = summary_rows(run.out);
        ASSERT_EQ(rows.size(), 1u) << run.out;
        const std::string motif = rows[0][1];
        const uint32_t k = static_cast<uint32_t>(sequences_of_sites(job.dir.read("res/sites.tsv"))[motif].size());
        const double p = neutral_probability(motif);
        long double log10_p = 0;
        if (std::string(score) == "binomial") {
            log10_p = direct_log10_binomial_tail(p, 186, 40, k);
        } else {
            const long double expected = 40.0L * (1.0L - std::pow(1.0L - p, 186));
            const long double chi2 = (k - expected) * (k - expected) / expected;
            log10_p = std::log10(std::erfc(std::sqrt(chi2 / 2)));
        }
        EXPECT_EQ(rows[0][5], power_of_ten_text(static_cast<double>(log10_p))) << "p-value";
        const std::string e = power_of_ten_text(static_cast<double>(log10_p) + std::log10(2562890625.0));
        EXPECT_EQ(rows[0][6], e) << "E-value";
        EXPECT_NE(job.dir.read("res/motifs.meme").find(" E= " + e + "\n"), std::string::npos);
    }
}

TEST(OptionsMode, MaxMotifsCountsReportedMotifsOnly) {
    // Two planted words; the first one's shifted copies are found before the second word and
    // skipped. They do not count toward --max-motifs, so both words are reported, and the summary,
    // the log and the report say why the search stopped and how many motifs were left out.
    std::vector<std::string> sequences = planted_set(31, 60, 60, "TGCRTCAW", 0.7);
    const std::vector<std::string> second = planted_set(32, 60, 60, "GACCGTTA", 0.35);
    for (size_t i = 0; i < sequences.size(); ++i) sequences[i] += second[i];
    struct Case {
        const char* max_motifs;
        std::string stop;
    };
    const std::vector<Case> cases = {
        {"3", "search stopped: the best remaining motif's E-value, "},
        {"2", "search stopped: the limit of 2 reported motifs was reached (--max-motifs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_motifs);
        CachedJob job(sequences, {"TGCRTCAW", "NTGCRTCA", "GCRTCAWN", "GACCGTTA", "NGACCGTT", "ACCGTTAN"});
        const ProcessResult run = run_in(OCTAMOTIF_BINARY, job.dir,
                                         {"data/set.fa", "--cache", "data/cands.bin", "--out", "res", "--max-motifs",
                                          c.max_motifs, "--background", "neutral"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = summary_rows(run.out);
        ASSERT_EQ(rows.size(), 2u) << run.out;
        EXPECT_EQ(rows[0][1], "TGCRTCAW");
        EXPECT_EQ(rows[1][1], "GACCGTTA");
        EXPECT_NE(run.out.find("\n" + c.stop), std::string::npos) << run.out;
        std::smatch skipped;
        ASSERT_TRUE(std::regex_search(run.out, skipped, std::regex("\n(\\d+) motifs? left out as (a )?shifted cop")))
            << run.out;
        EXPECT_GE(std::stoi(skipped[1]), 2) << "the planted word shifted either way";
        EXPECT_NE(job.dir.read("res/log.txt").find("octamotif: " + c.stop), std::string::npos);
        const std::string report = job.dir.read("res/report.html");
        EXPECT_NE(report.find(html_escape(c.stop.substr(std::string("search stopped: ").size()))), std::string::npos);
        EXPECT_NE(report.find("id=\"skipped\">" + std::string(skipped[1])), std::string::npos);
    }
}

TEST(OptionsMode, RerunFromTheFolderRemakesEveryFile) {
    // Input and output paths with white space; the rerun reads only the folder's rerun.json.
    CachedJob job(planted_set(21, 40, 90, "TGCRTCAW", 0.5), {"TGCRTCAW", "NTGCRTCA"}, "my data");
    const ProcessResult first = run_in(OCTAMOTIF_BINARY, job.dir,
                                       {"my data/set.fa", "--cache", "my data/cands.bin", "--out", "my results",
                                        "--min-score", "1", "--max-motifs", "4", "--first-pass", "30"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_FALSE(job.dir.exists("my results/init.ini")) << "init.ini cannot hold a path with white space";
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(job.dir / "my results"))
        before[entry.path().filename().string()] = read_file(entry.path().string());
    for (const auto& [name, text] : before) fs::remove(job.dir / "my results" / name);
    job.dir.write("my results/rerun.json", before.at("rerun.json"));

    ScratchDir elsewhere;  // the rerun runs from another working directory
    const ProcessResult rerun =
        run_in(OCTAMOTIF_BINARY, elsewhere, {"--rerun", (job.dir / "my results").string(), "--no-progress"});
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    for (const auto& [name, text] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(job.dir.exists("my results/" + name)) << "remade";
        const std::set<std::string> same = {"motifs.meme", "sites.tsv", "a.txt", "a1.txt", "rerun.json", "params.json"};
        if (same.count(name) > 0) {
            EXPECT_EQ(job.dir.read("my results/" + name), text);
        }
    }
    const std::string folder = (job.dir / "my results").string();
    EXPECT_EQ(rerun.out.substr(rerun.out.find('\n')), first.out.substr(first.out.find('\n'))) << "the same summary";
    EXPECT_NE(rerun.out.find("report: " + folder + "/report.html"), std::string::npos) << rerun.out;
    EXPECT_NE(job.dir.read("my results/report.html").find("--rerun"), std::string::npos) << "the command that ran";
}

TEST(OptionsMode, InputWarningsAndAnInfiniteScoreRefused) {
    // One line per warning on standard error, in log.txt and in the report; the short record is
    // left out of the set size; sites.tsv tells duplicate names apart by number. A set of A
    // alone gives motifs with T probability 0: refused with the reason, never "inf" or "E= 0".
    CachedJob job({}, {"TGCRTCAW", "TTTTTTTT"});
    std::string fasta;
    const std::vector<std::string> planted = planted_set(41, 30, 80, "TGCRTCAW", 0.6);
    for (size_t i = 0; i < planted.size(); ++i) {
        fasta.append(">").append(i < 2 ? std::string("dup") : "s" + std::to_string(i));
        fasta.append("\n").append(planted[i]).append("\n");
    }
    fasta += ">empty\n>tiny\nACGT\n";
    job.dir.write("data/set.fa", fasta);
    job.dir.write("data/poly_a.fa", ">a\n" + std::string(80, 'A') + "\n>b\n" + std::string(60, 'A') + "\n");
    const ProcessResult run = run_in(OCTAMOTIF_BINARY, job.dir,
                                     {"data/set.fa", "--cache", "data/cands.bin", "--out", "res", "--min-score", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> warnings;  // the set's own (the cache has no settings file, which is warned about too)
    for (const std::string& line : lines_of(run.err))
        if (line.rfind("Warning: data/set.fa: ", 0) == 0) warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 3u) << run.err;
    EXPECT_EQ(warnings[0].rfind("Warning: data/set.fa: 2 records share a name", 0), 0u);
    EXPECT_EQ(warnings[1].rfind("Warning: data/set.fa: 1 record without a sequence", 0), 0u);
    EXPECT_EQ(warnings[2].rfind("Warning: data/set.fa: 1 record shorter than 8 nt", 0), 0u);
    for (const std::string& warning : warnings) {
        EXPECT_NE(job.dir.read("res/log.txt").find("octamotif: " + warning), std::string::npos);
        EXPECT_NE(job.dir.read("res/report.html").find(html_escape(warning)), std::string::npos);
    }
    EXPECT_NE(lines_of(run.out).at(0).find(" motifs in 30 sequences;"), std::string::npos) << run.out;
    const std::string tsv = job.dir.read("res/sites.tsv");
    EXPECT_TRUE(tsv.find("\t1\tdup\t") != std::string::npos || tsv.find("\t2\tdup\t") != std::string::npos)
        << "records sharing a name are told apart by the sequence number: " << tsv;

    const ProcessResult poly_a =
        run_in(OCTAMOTIF_BINARY, job.dir, {"data/poly_a.fa", "--cache", "data/cands.bin", "--out", "poly"});
    ASSERT_EQ(poly_a.status, 0) << poly_a.err;
    EXPECT_NE(poly_a.out.find("search stopped: the best candidate, TTTTTTTT, has probability 0"), std::string::npos)
        << poly_a.out;
    EXPECT_NE(poly_a.err.find("score would be infinite"), std::string::npos) << poly_a.err;
    for (const char* file : {"motifs.meme", "report.html", "sites.tsv"}) {
        SCOPED_TRACE(file);
        const std::string text = job.dir.read(std::string("poly/") + file);
        EXPECT_EQ(text.find("E= 0"), std::string::npos);
        EXPECT_EQ(text.find(">inf<"), std::string::npos);
    }
}

TEST(OptionsMode, MarkovFourOnASmallSetFindsThePlantedWord) {
    // 50 x 100 nt with a word in 60% of them: order 4 has about 5 observations per word of 5
    // letters, so a warning names order 3; with the pseudocount no reported word is all but
    // impossible by chance, and the planted word comes first.
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    ScratchDir dir;
    dir.write("set.fa", fasta_text(planted_set(51, 50, 100, "GACGTTAC", 0.6)));
    const ProcessResult run =
        run_in(OCTAMOTIF_BINARY, dir, {"set.fa", "--out", "res", "--background", "markov4", "--no-progress"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Warning: set.fa: 4.7 observations per word of 5 letters"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the set supports order 3 at most (--background markov3)"), std::string::npos) << run.err;
    const auto rows = summary_rows(run.out);
    ASSERT_GE(rows.size(), 1u) << run.out;
    const uint32_t planted = string_to_code("GACGTTAC");
    const uint32_t first = string_to_code(rows[0][1]);
    EXPECT_TRUE((first & planted) == planted || (first & reverse_complement(planted)) == reverse_complement(planted))
        << rows[0][1] << " does not match the planted word";
    for (const std::string& line : lines_of(dir.read("res/a1.txt"))) {
        SCOPED_TRACE(line);
        EXPECT_GT(std::stod(split_tabs(line)[2]), 0.5) << "expected presence, percent";
    }
    EXPECT_EQ(run.out.find("inf"), std::string::npos);
}

TEST(OptionsMode, ThreadsLeaveTheMotifsAndTheirFilesAlone) {
    // One worker and three, on the binomial score and on Fisher's test against the shuffle.
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    ScratchDir dir;
    dir.write("set.fa", fasta_text(planted_set(52, 40, 100, "TGACGTCA", 0.6)));
    for (const std::vector<std::string>& score :
         {std::vector<std::string>{"--score", "binomial"},
          std::vector<std::string>{"--score", "fisher", "--min-presence", "50"}}) {
        SCOPED_TRACE(score[1]);
        std::vector<std::string> files;
        for (const char* threads : {"1", "3"}) {
            std::vector<std::string> args = score;
            const std::string out = score[1] + "_" + threads;
            for (const std::string& arg : {std::string("--threads"), std::string(threads), std::string("--out"), out,
                                           std::string("--no-progress"), std::string("set.fa")})
                args.push_back(arg);
            const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, args);
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_GE(summary_rows(run.out).size(), 1u) << run.out;
            std::string text;
            for (const char* name : {"a1.txt", "motifs.meme", "sites.tsv", "known.tsv"})
                text += dir.read(out + "/" + name);
            files.push_back(text);
        }
        EXPECT_EQ(files[0], files[1]);
    }
}
