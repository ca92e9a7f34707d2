// Windows of an indexed genome around peaks. A small genome made here (three chromosomes with
// soft-masked stretches and N runs), read plain and bgzip'd: window geometry by a table, the
// extracted letters against plain substrings of the genome text, and the errors a user can meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "input/genome_windows.hpp"
#include "support/compressed.hpp"
#include "support/genome.hpp"
#include "support/scratch.hpp"

namespace octamotif {
namespace {

using test_support::ScratchDir;
using test_support::suffix_of;
using test_support::write_compressed;

using test_support::Chromosome;

// The sizes matter to the tests below: chrB's 1234 is checked as an indexed length, and chrM's 61
// letters are fewer than the widest window of 200, so any chrM window of that width gets clipped.
std::vector<Chromosome> synthetic_genome(uint32_t seed) {
    return test_support::synthetic_genome(seed, {{"chrA", 5000}, {"chrB", 1234}, {"chrM", 61}});
}

std::string fasta_of(const std::vector<Chromosome>& genome) { return test_support::genome_fasta(genome); }

// Gives the expected letters straight from the genome held in memory, without the index or the
// file, so a wrong offset in the indexed reading cannot hide in both sides of a comparison.
std::string plain_window(const std::vector<Chromosome>& genome, const GenomeWindow& w) {
    return test_support::plain_window(genome, w.chrom, w.start, w.end, w.strand);
}

// Without a summit the window is centred on the peak's middle, rounded down; with one, on start
// plus summit. Width 0 keeps the peak's own bounds, and whatever lies outside 0 to length is cut
// off and reported through clipped.
TEST(PeakWindow, GeometryAroundSummitsAndEdges) {
    struct Case {
        Peak peak;
        int64_t width;
        int64_t length;
        GenomeWindow expected;
        bool clipped;
    };
    // Some rows worked out: 100-301 has its middle at 200, and width 21 starts 10 before it,
    // giving 190-211. Summit 30 puts the centre at 130, so width 20 gives 120-140. Peak 0-10 at
    // width 100 would span -45 to 55 and is cut to 0-55. The last row would span 1125-1175 on a
    // chromosome of 1000, so both bounds land on 1000 and the window is empty, not inverted.
    const std::vector<Case> cases = {
        {{"c", 100, 300, '.', kNoSummit, 1}, 200, 1000, {"c", 100, 300, '.'}, false},
        {{"c", 100, 300, '-', kNoSummit, 1}, 20, 1000, {"c", 190, 210, '-'}, false},
        {{"c", 100, 301, '+', kNoSummit, 1}, 21, 1000, {"c", 190, 211, '+'}, false},
        {{"c", 100, 300, '+', 30, 1}, 20, 1000, {"c", 120, 140, '+'}, false},
        {{"c", 100, 300, '.', 0, 1}, 7, 1000, {"c", 97, 104, '.'}, false},
        {{"c", 100, 300, '.', 30, 1}, 0, 1000, {"c", 100, 300, '.'}, false},
        {{"c", 0, 10, '.', kNoSummit, 1}, 100, 1000, {"c", 0, 55, '.'}, true},
        {{"c", 990, 1000, '-', kNoSummit, 1}, 100, 1000, {"c", 945, 1000, '-'}, true},
        {{"c", 900, 1200, '.', kNoSummit, 1}, 0, 1000, {"c", 900, 1000, '.'}, true},
        {{"c", 1100, 1200, '.', kNoSummit, 1}, 50, 1000, {"c", 1000, 1000, '.'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.peak.start) + "-" + std::to_string(c.peak.end) + " width " +
                     std::to_string(c.width));
        // Reset for each row, so that a true left by an earlier row cannot pass for this one's
        // result.
        bool clipped = false;
        const GenomeWindow w = peak_window(c.peak, c.width, c.length, clipped);
        EXPECT_EQ(w.start, c.expected.start);
        EXPECT_EQ(w.end, c.expected.end);
        EXPECT_EQ(w.strand, c.expected.strand);
        EXPECT_EQ(clipped, c.clipped);
    }
    // The name shows start and end as they are stored, with no shift to counting from 1.
    EXPECT_EQ(window_name({"chr1", 5, 25, '-'}), "chr1:5-25(-)");
}

// Seeded peaks over the genome in BED6 and narrowPeak lines, some reaching past an end.
std::string random_peaks(const std::vector<Chromosome>& genome, uint32_t seed, size_t count) {
    // Each peak takes its draws from this one generator in a fixed order, so adding, removing or
    // moving a draw changes all the peaks after it.
    std::mt19937 rng(seed);
    // The track line is not a peak: the file holds count + 1 lines, and the reader must still
    // report count peaks.
    std::string text = "track name=peaks\n";
    for (size_t i = 0; i < count; ++i) {
        const Chromosome& c = genome[rng() % genome.size()];
        const int64_t length = static_cast<int64_t>(c.letters.size());
        const int64_t start = static_cast<int64_t>(rng() % static_cast<uint32_t>(length));
        // The peak holds between 1 and 300 nucleotides and stops at the chromosome's end: on chrM,
        // start 60 gives 60-61 whatever is drawn. Only widening a peak to a window can reach past
        // an end.
        const int64_t end = std::min<int64_t>(length, start + 1 + static_cast<int64_t>(rng() % 300));
        const char strand = "+-."[rng() % 3];
        text += c.name + "\t" + std::to_string(start) + "\t" + std::to_string(end) + "\tp" + std::to_string(i) +
                "\t0\t" + strand;
        // Odd peaks get columns 7 to 10 of narrowPeak, the even ones stay BED6. The + 1 in the
        // modulus lets the summit equal the peak's length, the largest offset the parser accepts.
        if (i % 2) text += "\t1.0\t2.0\t3.0\t" + std::to_string(rng() % static_cast<uint32_t>(end - start + 1));
        text += "\n";
    }
    return text;
}

// Runs the same 400 peaks through each mix of genome compression, window width and masking, and
// rebuilds each extracted sequence and both letter counts from the genome text.
TEST(GenomeWindows, ExtractedLettersAreGenomeSubstrings) {
    const uint32_t seed = 2024;
    const std::vector<Chromosome> genome = synthetic_genome(seed);
    ScratchDir dir;
    const std::string peaks = random_peaks(genome, seed, 400);
    // The peaks are gzip'd in both rounds: they are read from front to back, so they do not need
    // the random access that the genome does.
    write_compressed(dir.file("peaks.bed.gz"), peaks, Compression::gzip);
    for (const Compression compression : {Compression::none, Compression::bgzip}) {
        const std::string path = dir.file(std::string("genome.fa") + suffix_of(compression));
        write_compressed(path, fasta_of(genome), compression);
        const IndexedGenome indexed(path);
        // rfind with position 0 finds the text only at the very start, so this tests for a prefix.
        // Each round writes a new path that has no index yet, hence the index must be built here.
        EXPECT_EQ(indexed.index_note().rfind("index built next to the genome", 0), 0u) << indexed.index_note();
        EXPECT_EQ(indexed.length("chrB"), 1234);
        // A name the genome does not hold gives -1, which cannot be mistaken for a real length.
        EXPECT_EQ(indexed.length("chrZ"), -1);
        // 0 takes the peaks as they are, 20 fits in all three chromosomes, and 200 is longer than
        // the whole of chrM.
        for (const int64_t width : {0, 20, 200}) {
            for (const bool mask : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + suffix_of(compression) + " width " +
                             std::to_string(width) + " mask " + std::to_string(mask));
                // Declared inside the loops because the counts add up over what is read into them;
                // each combination has to start from zero.
                UncountedLetters uncounted;
                const PeakSequences got =
                    peak_sequences(dir.file("peaks.bed.gz"), indexed, width, letter_table({true, mask}), uncounted);
                EXPECT_EQ(got.peaks, 400u);
                // Fatal, because the loop below uses one index for both lists.
                ASSERT_EQ(got.records.size(), got.windows.size());
                // Each peak ends up either as a record or as dropped, so the two together give
                // back the number read.
                EXPECT_EQ(got.records.size() + got.dropped, 400u);
                UncountedLetters expected_uncounted;
                for (size_t i = 0; i < got.records.size(); ++i) {
                    std::string expected = plain_window(genome, got.windows[i]);
                    for (char& c : expected) {
                        // N is tested before the case of the letter, so a masked n counts once, as
                        // an IUPAC letter, and not as lower case too.
                        if (c == 'N' || c == 'n') {
                            ++expected_uncounted.iupac;
                        } else if (mask && std::islower(static_cast<unsigned char>(c))) {
                            ++expected_uncounted.lower_case;
                            c = 'N';
                        }
                    }
                    ASSERT_EQ(got.records[i].sequence, expected) << got.records[i].name;
                    EXPECT_EQ(got.records[i].name, window_name(got.windows[i]));
                    // A window that misses the asked width can only have been cut at an end, so at
                    // least one clipped peak must be reported. Width 0 asks for no fixed size and
                    // says nothing here.
                    if (width > 0 && got.windows[i].end - got.windows[i].start != width) {
                        EXPECT_GT(got.clipped, 0u);
                    }
                }
                EXPECT_EQ(uncounted.iupac, expected_uncounted.iupac);
                EXPECT_EQ(uncounted.lower_case, expected_uncounted.lower_case);
            }
        }
    }
    // A second opening reads the index the first one wrote; a genome newer than it is indexed again.
    EXPECT_EQ(IndexedGenome(dir.file("genome.fa.bgz")).index_note(),
              "index " + dir.file("genome.fa.bgz.fai") + " and " + dir.file("genome.fa.bgz.gzi"));
    // Sets the index one hour older than its genome. Moving the time explicitly makes the index
    // stale without waiting and whatever the resolution of file times.
    std::filesystem::last_write_time(dir / "genome.fa.fai",
                                     std::filesystem::last_write_time(dir / "genome.fa") - std::chrono::hours(1));
    EXPECT_EQ(IndexedGenome(dir.file("genome.fa")).index_note().rfind("index built next to the genome", 0), 0u);
}

// With width 20 on the 61 letters of chrM, 10-20 gives 5-25 and fits; 50-61 has its middle at 55
// and 45-65 is cut to 45-61; 0-5 becomes 0-12; 70-80 lies wholly past the end.
TEST(GenomeWindows, ClippedPeaksAreCountedWithTheFirstOne) {
    ScratchDir dir;
    write_compressed(dir.file("g.fa"), fasta_of(synthetic_genome(7)), Compression::none);
    dir.write("p.bed", "chrM\t10\t20\nchrM\t50\t61\nchrM\t0\t5\nchrM\t70\t80\n");
    const IndexedGenome genome(dir.file("g.fa"));
    UncountedLetters uncounted;
    const PeakSequences got = peak_sequences(dir.file("p.bed"), genome, 20, letter_table({true, false}), uncounted);
    // The dropped peak counts as clipped too, so the two counts overlap: three clipped, one of
    // them dropped, three records left.
    EXPECT_EQ(got.clipped, 3u);
    EXPECT_EQ(got.dropped, 1u);
    // Names the peak as the file gives it, 50-61, and not the clipped window 45-61, so that the
    // user can find the line.
    EXPECT_EQ(got.first_clipped, "line 2 (chrM:50-61, chrM ends at 61)");
    ASSERT_EQ(got.records.size(), 3u);
    EXPECT_EQ(got.records[1].name, "chrM:45-61(.)");
    EXPECT_EQ(got.records[2].name, "chrM:0-12(.)");
}

TEST(GenomeWindows, ErrorsNameFileLineAndFix) {
    struct Case {
        std::string name;
        std::string genome_text;
        Compression compression;
        std::string peaks;
        std::string message;  // the whole message; GENOME and PEAKS stand for the paths
    };
    const std::string good = fasta_of(synthetic_genome(3));
    const std::vector<Case> cases = {
        {"chr prefix missing in the peaks", good, Compression::none, "chrA\t1\t9\nA\t1\t9\n",
         "PEAKS line 2: chromosome 'A' is not in genome GENOME, which names it 'chrA'; add the 'chr' prefix to the "
         "peaks (or use a genome named like them)"},
        {"chr prefix missing in the genome", ">1\nACGT\n", Compression::none, "chr1\t0\t2\n",
         "PEAKS line 1: chromosome 'chr1' is not in genome GENOME, which names it '1'; remove the 'chr' prefix from "
         "the peaks (or use a genome named like them)"},
        {"chromosome of another assembly", good, Compression::none, "chrQ\t1\t9\n",
         "PEAKS line 1: chromosome 'chrQ' is not in genome GENOME (it holds 3 sequences: chrA, chrB, chrM); are peaks "
         "and genome of the same assembly?"},
        {"start after end", good, Compression::none, "chrA\t1\t9\nchrA\t50\t40\n",
         "PEAKS line 2: start 50 is after end 40; BED gives start, then end"},
        {"malformed line", good, Compression::none, "chrA\t1\n",
         "PEAKS line 1: a BED line needs at least 3 tab-separated columns (chrom, start, end), this one has 2; is it "
         "a BED file?"},
        {"genome not FASTA", "chrA\t1\t9\n", Compression::none, "chrA\t1\t9\n",
         "genome GENOME: not a FASTA file (its first line does not begin with '>')"},
        {"gzip genome", good, Compression::gzip, "chrA\t1\t9\n",
         "genome GENOME: compressed with gzip, which allows no random access; recompress it with bgzip (zcat GENOME | "
         "bgzip > genome.fa.gz), or decompress it"},
        {"ragged genome lines", ">c\nACGTA\nACG\nACGTA\n", Compression::bgzip, "c\t1\t9\n",
         "genome GENOME: cannot index it: line 3 (in 'c') holds 3 letters where the lines before it hold 5; rewrap "
         "the FASTA to one line length (only a sequence's last line may be shorter)"},
        {"genome letters that are not nucleotides", ">c\nACGT*ACGT\n", Compression::none, "c\t0\t9\n",
         "genome GENOME: '*' in c:0-9(.) is not a nucleotide letter (A, C, G, T or another IUPAC letter)"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no genome or index from an earlier one can be picked
        // up.
        ScratchDir dir;
        const std::string genome = dir.file(std::string("g") + std::to_string(i) + ".fa" + suffix_of(c.compression));
        write_compressed(genome, c.genome_text, c.compression);
        dir.write("p.bed", c.peaks);
        std::string expected = c.message;
        // Puts the real paths in for the placeholders, at each place they occur (the gzip message
        // names GENOME twice). The search goes on behind the inserted path, so a path that
        // contained the key itself could not make it loop forever.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"GENOME", genome}, {"PEAKS", dir.file("p.bed")}})
            for (size_t at = expected.find(key); at != std::string::npos; at = expected.find(key, at + value.size()))
                expected.replace(at, key.size(), value);
        try {
            // Opening the genome and reading the peaks share one try block, so a case may fail in
            // either step. Width 0 then reads exactly the letters the peak names, as in c:0-9.
            const IndexedGenome indexed(genome);
            UncountedLetters uncounted;
            peak_sequences(dir.file("p.bed"), indexed, 0, letter_table({true, false}), uncounted);
            // FAIL returns from the test, so the cases after one that gives no error are not run.
            FAIL() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

}  // namespace
}  // namespace octamotif
