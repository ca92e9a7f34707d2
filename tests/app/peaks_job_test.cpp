// Whole jobs of the options mode on peaks in a genome: the same results as the FASTA of the
// same windows cut by plain substrings (what a getfasta step would hand over), whether that
// FASTA is plain, gzip'd or on standard input; genome coordinates of the sites checked against
// the genome text; the folder reruns the job; command lines and inputs that cannot run.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/compressed.hpp"
#include "support/genome.hpp"
#include "support/job_text.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Runs the octamotif program as a separate process in a scratch folder and judges it by its exit
// status, its messages and the files it writes. PeakJob builds one seeded data set and writes it
// in several forms; its run method starts a job on any of them and sends the results to a named
// subfolder. The first test relies on order, since its reruns and report checks read folders that
// earlier jobs left behind. The second test builds its own small FASTA, and the last one reuses
// PeakJob for command lines that must fail.
constexpr const char* kMotif = "TGACGTCA";
// The window width is also spelled out as "100" in the job arguments and in the expected JSON and
// report texts, so a change here has to be made there too.
constexpr int64_t kWidth = 100;
// One motif is enough to compare jobs, and keeps each whole job short.
const std::vector<std::string> kJobArgs = {"--no-progress", "--max-motifs", "1", "--min-score", "20",
                                           "--known",       "none"};

// A genome with the motif planted near the summit of every second peak, its narrowPeak lines,
// and the FASTA of the windows of kWidth around the summits cut from the text.
struct PeakJob {
    ScratchDir dir;
    std::vector<Chromosome> genome;
    // Peaks and planted motifs come first, then the windows, then the files, so the genome on disk
    // and the windows show the same final letters. Fixed seeds and plain remainders of mt19937
    // output give the same draws on every platform, which the standard library distributions would
    // not promise.
    PeakJob() {
        const uint32_t seed = 77;
        genome = synthetic_genome(seed, {{"chr1", 40000}, {"chr2", 25000}, {"chrY", 3000}});
        std::mt19937 rng(seed);
        std::string peaks = "track name=test\n", windows;
        for (int k = 0; k < 160; ++k) {
            Chromosome& c = genome[rng() % genome.size()];
            const int64_t length = static_cast<int64_t>(c.letters.size());
            // The summit falls between 100 and length - 101, so a window of 50 letters to each
            // side fits, and so do the peak ends, at most 84 letters away.
            int64_t summit = 100 + static_cast<int64_t>(rng() % static_cast<uint32_t>(length - 200));
            if (k == 0) summit = length - 10;  // a window cut at the chromosome end
            // The motif starts 20 to 1 letters before the summit and ends at most 7 after it, well
            // inside the window. The peak of k = 0 fails the length test and gets no motif.
            // Replacing 8 letters by 8 keeps all coordinates valid.
            if (k % 2 == 0 && summit + 30 < length)
                c.letters.replace(static_cast<size_t>(summit - 20 + static_cast<int64_t>(rng() % 20)), 8, kMotif);
            // Start and end are drawn separately, so the summit is rarely the middle of the peak.
            // A job that centred its windows on the middle would give other results than the
            // FASTA.
            const int64_t start = summit - 5 - static_cast<int64_t>(rng() % 80);
            const int64_t end = std::min(length, summit + 5 + static_cast<int64_t>(rng() % 80));
            const char strand = "+-."[rng() % 3];
            peaks += c.name + "\t" + std::to_string(start) + "\t" + std::to_string(end) + "\tp\t0\t" + strand +
                     "\t1\t1\t1\t" + std::to_string(summit - start) + "\n";
        }
        // Windows from the final letters (planting may touch earlier peaks' windows).
        for (const std::string& line : lines_of(peaks)) {
            const std::vector<std::string> f = split_tabs(line);
            // Drops the track line, which has no tabs and so lacks the ten narrowPeak columns.
            if (f.size() < 10) continue;
            const int64_t length =
                static_cast<int64_t>(std::find_if(genome.begin(), genome.end(), [&](const Chromosome& c) {
                                         return c.name == f[0];
                                     })->letters.size());
            // The tenth column is the distance of the summit from the peak start, not a genome
            // position.
            const int64_t summit = std::stoll(f[1]) + std::stoll(f[9]);
            // The window is half-open and clipped to the chromosome. With a length of 40000 and
            // the summit at 39990, it runs from 39940 to 40000 and holds 60 letters instead of
            // 100.
            const int64_t a = std::max<int64_t>(0, summit - kWidth / 2), b = std::min(length, summit + kWidth / 2);
            windows += ">" + f[0] + ":" + std::to_string(a) + "-" + std::to_string(b) + "(" + f[5] + ")\n" +
                       plain_window(genome, f[0], a, b, f[5][0]) + "\n";
        }
        // The compressed genome has to be bgzip, because the program refuses a genome in ordinary
        // gzip; the peak file may be ordinary gzip.
        write_compressed(dir.file("genome.fa.gz"), genome_fasta(genome), Compression::bgzip);
        write_compressed(dir.file("genome.fa"), genome_fasta(genome), Compression::none);
        write_compressed(dir.file("peaks.narrowPeak"), peaks, Compression::none);
        write_compressed(dir.file("peaks.narrowPeak.gz"), peaks, Compression::gzip);
        write_compressed(dir.file("windows.fa"), windows, Compression::none);
        write_compressed(dir.file("windows.fa.gz"), windows, Compression::gzip);
    }
    // Takes the arguments by value so that the shared ones and the output folder can be added.
    // Jobs with different out names keep their results side by side in the same scratch folder.
    ProcessResult run(std::vector<std::string> args, const std::string& out) const {
        for (const std::string& a : kJobArgs) args.push_back(a);
        args.push_back("--out");
        args.push_back(out);
        return run_in(OCTAMOTIF_BINARY, dir, args);
    }
};

TEST(PeaksJob, SameResultsAsTheFastaOfItsWindows) {
    const PeakJob job;
    struct Variant {
        // Names the output folder and also selects the warning check below, which applies to names
        // that begin with "peaks".
        std::string out;
        std::vector<std::string> args;
    };
    const std::vector<Variant> variants = {
        {"fasta", {"windows.fa"}},
        {"peaks_bgzip", {"--peaks", "peaks.narrowPeak", "--genome", "genome.fa.gz", "--width", "100"}},
        {"peaks_gz_plain_genome", {"--peaks", "peaks.narrowPeak.gz", "--genome", "genome.fa", "--width", "100"}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.out);
        const ProcessResult run = job.run(v.args, v.out);
        ASSERT_EQ(run.status, 0) << run.err;
        if (v.out.rfind("peaks", 0) == 0) {
            // Just the peak of k = 0 reaches past an end, hence the count of 1. The FASTA job is
            // not asked for this warning, as its windows were cut beforehand.
            EXPECT_NE(run.err.find("1 peak reaches past a chromosome end and was cut there (first: line 2 "),
                      std::string::npos)
                << run.err;
        }
    }
    // The windows' FASTA gzip'd, on standard input.
    std::string piped_command = std::string(OCTAMOTIF_BINARY) + " - --out stdin";
    // The arguments are joined without quoting, which works as long as none holds a blank or a
    // shell character. The shell is needed for the input redirection.
    for (const std::string& a : kJobArgs) piped_command += " " + a;
    const ProcessResult piped = run_in("/bin/sh", job.dir, {"-c", piped_command + " < windows.fa.gz"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(job.dir.exists("stdin/standard_input.fa"));

    const std::string expected_meme = job.dir.read("fasta/motifs.meme");
    // Makes sure the reference job found the planted motif; otherwise the comparisons below could
    // pass on equally empty results.
    EXPECT_NE(job.dir.read("fasta/a.txt").find(kMotif), std::string::npos);
    for (const std::string out : {"peaks_bgzip", "peaks_gz_plain_genome", "stdin"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(job.dir.read(out + "/a.txt"), job.dir.read("fasta/a.txt"));
        EXPECT_EQ(job.dir.read(out + "/a1.txt"), job.dir.read("fasta/a1.txt"));
        EXPECT_EQ(job.dir.read(out + "/motifs.meme"), expected_meme);
    }
    // The sites are those of the FASTA job, and their genome columns point at their letters.
    const std::vector<std::string> fasta_sites = lines_of(job.dir.read("fasta/sites.tsv"));
    const std::vector<std::string> genome_sites = lines_of(job.dir.read("peaks_bgzip/sites.tsv"));
    ASSERT_EQ(genome_sites.size(), fasta_sites.size());
    // More than 20 lines means the header and at least 20 sites, so the loop below has something
    // to check.
    ASSERT_GT(genome_sites.size(), 20u);
    EXPECT_EQ(genome_sites[0], fasta_sites[0] + "\tchrom\tchrom_start\tchrom_end\tchrom_strand");
    for (size_t i = 1; i < genome_sites.size(); ++i) {
        const std::vector<std::string> f = split_tabs(genome_sites[i]);
        ASSERT_EQ(f.size(), 10u) << genome_sites[i];
        // The first six columns must match the FASTA job's row exactly; the four genome columns
        // follow them.
        EXPECT_EQ(f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + f[5], fasta_sites[i]);
        const int64_t first = std::stoll(f[7]), last = std::stoll(f[8]);
        ASSERT_EQ(last - first, 7);
        // Site coordinates count from 1 and include both ends, while plain_window takes a
        // half-open range from 0. A site at 1001 to 1008 is therefore read as 1000 to 1008, 8
        // letters.
        std::string letters = plain_window(job.genome, f[6], first - 1, last, f[9][0]);
        // Upper-casing keeps the letter case of the genome text out of the comparison. The cast is
        // needed because toupper is undefined for negative char values.
        for (char& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(letters, f[5]) << genome_sites[i];
    }
    // The output folder runs the same job again in the classic mode.
    const ProcessResult rerun = run_in("/bin/sh", job.dir,
                                       {"-c",
                                        "cd peaks_bgzip && mkdir -p again && cp init.ini "
                                        "params.json again/ && cd again && " +
                                            std::string(OCTAMOTIF_BINARY)});
    // This run worked in its own subfolder, so the a.txt and sites.tsv of peaks_bgzip are still
    // those of the first job for the checks below.
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(job.dir.read("peaks_bgzip/again/a.txt"), job.dir.read("fasta/a.txt"));
    EXPECT_NE(job.dir.read("peaks_bgzip/params.json").find("\"width\": 100"), std::string::npos);
    // octamotif --rerun DIR: rerun.json names the peak file, the genome and the width.
    const std::string rerun_json = job.dir.read("peaks_bgzip/rerun.json");
    // Each part spans two lines of the JSON, so the option and its value must be neighbours. The
    // paths are expected in full although the job was given bare file names. The last part is made
    // a std::string because a braced list needs a single element type.
    for (const std::string& part :
         {"\"--peaks\",\n    \"" + job.dir.file("peaks.narrowPeak") + "\"",
          "\"--genome\",\n    \"" + job.dir.file("genome.fa.gz") + "\"", std::string("\"--width\",\n    \"100\"")})
        EXPECT_NE(rerun_json.find(part), std::string::npos) << part << "\n" << rerun_json;
    // Read before the rerun, which works on the same folder; read afterwards, the file would be
    // compared with itself.
    const std::string first_sites = job.dir.read("peaks_bgzip/sites.tsv");
    // The motif limit and the minimum score are not repeated here, so equal results show that they
    // were taken from the folder.
    const ProcessResult remade = run_in(OCTAMOTIF_BINARY, job.dir, {"--rerun", "peaks_bgzip", "--no-progress"});
    ASSERT_EQ(remade.status, 0) << remade.err;
    EXPECT_EQ(job.dir.read("peaks_bgzip/a.txt"), job.dir.read("fasta/a.txt"));
    EXPECT_EQ(job.dir.read("peaks_bgzip/sites.tsv"), first_sites);
    // A positive set read from standard input is rerun from its copy in the folder.
    EXPECT_NE(job.dir.read("stdin/rerun.json").find(job.dir.file("stdin/standard_input.fa")), std::string::npos);
    const std::string report = job.dir.read("peaks_bgzip/report.html");
    // All 160 peaks count as windows, including the one cut at the chromosome end.
    EXPECT_NE(report.find("160 windows of " + job.dir.file("genome.fa.gz")), std::string::npos);
    EXPECT_NE(report.find("100 nucleotides around each summit; 1 cut at a chromosome end"), std::string::npos);
}

TEST(PeaksJob, LettersOtherThanAcgtAreLeftOutAndCounted) {
    ScratchDir dir;
    std::string fasta;
    std::mt19937 rng(3);
    // The replacements touch letters 5 to 7, 30 to 37 and 60 to 63, so they never overlap and the
    // counts stay exact. Every third of the 60 sequences gets 3 IUPAC letters, 20 * 3 = 60, and
    // every fifth gets 4 lower-case ones, 12 * 4 = 48.
    for (int s = 0; s < 60; ++s) {
        std::string text;
        for (int i = 0; i < 80; ++i) text += "ACGT"[rng() % 4];
        if (s % 2) text.replace(30, 8, kMotif);
        if (s % 3 == 0) text.replace(5, 3, "NRy");
        if (s % 5 == 0) text.replace(60, 4, "acgt");
        fasta += ">s" + std::to_string(s) + "\n" + text + "\n";
    }
    dir.write("n.fa", fasta);
    for (const bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        std::vector<std::string> args = {
            "n.fa", "--out", mask ? "masked" : "plain", "--no-progress", "--min-score", "5", "--max-motifs", "1"};
        if (mask) args.push_back("--mask-lowercase");
        const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(kMotif), std::string::npos) << run.out;
        const std::string report = dir.read(std::string(mask ? "masked" : "plain") + "/report.html");
        // The lower-case y counts among the 60 IUPAC letters in both runs and is not added to the
        // 48 masked ones.
        EXPECT_NE(report.find(mask ? "60 N or other IUPAC letters, 48 lower-case letters (--mask-lowercase)"
                                   : "60 N or other IUPAC letters; lower case read as upper case"),
                  std::string::npos);
    }
    // The classic mode still refuses them.
    dir.write("init.ini", "1\n5\n30\n0\nn.fa\n1\n1\n1\n0\n0\n0\n \n0\n0\n0\na.txt\n1\n0\n");
    const ProcessResult classic = run_binary(dir);
    EXPECT_EQ(classic.status, 1);
    EXPECT_NE(classic.err.find("Invalid character in line:2:"), std::string::npos) << classic.err;
}

TEST(PeaksJob, WhatCannotRunSaysWhyInOneLine) {
    const PeakJob job;
    write_compressed(job.dir.file("genome.gzip.fa.gz"), genome_fasta(job.genome), Compression::gzip);
    job.dir.write("nochr.bed", "1\t100\t200\n");
    struct Case {
        std::vector<std::string> args;
        // A wrong command line ends with 2, an input that fails when it is opened or read ends
        // with 1.
        int status;
        std::string message;
    };
    // A case should break one rule only, or another message may come first. That is why the case
    // with "-" for the control peaks also gives --max-control-score.
    const std::vector<Case> cases = {
        {{"--peaks", "peaks.narrowPeak"}, 2, "--peaks needs --genome FASTA, the genome the peaks lie in"},
        {{"windows.fa", "--genome", "genome.fa"}, 2, "--genome needs --peaks FILE or --control-peaks FILE"},
        {{"windows.fa", "--peaks", "peaks.narrowPeak", "--genome", "genome.fa"},
         2,
         "give POSITIVE.fa or --peaks, not both (got 'windows.fa' and --peaks)"},
        {{"--peaks", "peaks.narrowPeak", "--genome", "genome.fa", "--width", "5"},
         2,
         "--width: '5' is not allowed; use at least 8, the motif length, or 0 to keep each peak"},
        {{"windows.fa", "--width", "50"}, 2, "--width applies to peaks; give --peaks FILE --genome FASTA"},
        {{"--peaks", "-", "--genome", "genome.fa"},
         2,
         "--peaks and --control-peaks cannot be '-' (standard input); give peak files as files"},
        {{"windows.fa", "--genome", "genome.fa", "--control-peaks", "-", "--max-control-score", "3"},
         2,
         "--peaks and --control-peaks cannot be '-' (standard input); give peak files as files"},
        {{"--peaks", "peaks.narrowPeak", "--genome", "genome.fa", "--control-peaks", "peaks.narrowPeak"},
         2,
         "--control-peaks needs --max-control-score X"},
        {{"--peaks", "nochr.bed", "--genome", "genome.fa"},
         1,
         "nochr.bed line 1: chromosome '1' is not in genome " + job.dir.file("genome.fa") +
             ", which names it 'chr1'; add the 'chr' prefix to the peaks (or use a genome named like them)"},
        {{"--peaks", "peaks.narrowPeak", "--genome", "genome.gzip.fa.gz"},
         1,
         "compressed with gzip, which allows no random access; recompress it with bgzip"},
        {{"--peaks", "peaks.narrowPeak", "--genome", "missing.fa"},
         1,
         "genome " + job.dir.file("missing.fa") + ": cannot open it: No such file or directory"},
        // Endless inputs without a line end fail on their first piece instead of being read on.
        {{"--peaks", "/dev/zero", "--genome", "genome.fa"},
         1,
         "/dev/zero line 1: longer than 65536 characters, which no peak line is; is it a BED or narrowPeak file?"},
        {{"--peaks", "peaks.narrowPeak", "--genome", "/dev/zero"},
         1,
         "not a FASTA file (its first line does not begin with '>')"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const ProcessResult run = job.run(c.args, "bad");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The one-line rule is checked for failing inputs only; for status 2 the message merely
        // has to appear somewhere in the error output.
        if (c.status == 1) {
            EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
        }
        // A refused job must not have written its settings. All cases share the folder "bad", so a
        // file left by one would fail the later ones too.
        EXPECT_FALSE(job.dir.exists("bad/init.ini"));
    }
}

}  // namespace
