// Motif sites, the sites table and the HTML report pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "finder/important_motif_finder.hpp"
#include "input/fasta_reader.hpp"
#include "report/html_report.hpp"
#include "report/meme_format.hpp"
#include "report/motif_sites.hpp"
#include "report/terminal_progress.hpp"
#include "support/brute_force.hpp"
#include "support/job_text.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Counts sequences, not sites: a sequence with two sites, such as tgcatcatTGCGTCAA for TGCRTCAW,
// adds 1. The set drops the repeats, and the result can be compared with counts that take a
// sequence once.
size_t sequences_with_sites(const std::vector<MotifSite>& sites) {
    std::set<uint32_t> seen;
    for (const MotifSite& site : sites) seen.insert(site.sequence);
    return seen.size();
}

}  // namespace

TEST(MotifSites, SequencesWithSitesEqualBruteForceCounts) {
    // The sites of motif k lie in exactly the sequences the job counted for it: without the
    // sequences holding an earlier motif (first pass) or without the windows matching one.
    struct Case {
        uint32_t seed;
        bool complementary;
        size_t first_pass_found;
    };
    // The first pass covers none, some or all of the five motifs, and both strand settings occur,
    // so each counting rule is tried alone and together with the other.
    const std::vector<Case> cases = {{1, true, 0}, {2, false, 0}, {3, true, 2}, {4, false, 3}, {5, true, 5}};
    // The motifs are chosen to get in each other's way: GCRTCAWN is TGCRTCAW moved by one letter,
    // so their sites overlap. NNACGTNN and RYRYRYRY are their own reverse complements, so a window
    // that matches one strand matches the other as well.
    const std::vector<uint32_t> found = {string_to_code("TGCRTCAW"), string_to_code("NNACGTNN"),
                                         string_to_code("WWWWSSSS"), string_to_code("RYRYRYRY"),
                                         string_to_code("GCRTCAWN")};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", first pass " + std::to_string(c.first_pass_found));
        std::vector<std::string> sequences = planted_set(c.seed, 40, 60, "TGCRTCAW", 0.5);
        sequences.push_back("acgt");              // shorter than a window
        sequences.push_back("tgcatcatTGCGTCAA");  // lower case, two sites
        // The sites of all motifs come from one call, because those of a later motif depend on the
        // motifs before it. The order of the codes is therefore part of the input.
        const auto sites = find_motif_sites(sequences, found, c.first_pass_found, c.complementary);
        ASSERT_EQ(sites.size(), found.size());
        for (size_t k = 0; k < found.size(); ++k) {
            SCOPED_TRACE("motif " + code_to_string(found[k]));
            // All motifs before k count as earlier, whichever pass found them; the last argument
            // below picks the rule. With first_pass_found = 2, motifs 0 and 1 drop whole
            // sequences, while 2, 3 and 4 drop matching windows only.
            const std::vector<uint32_t> earlier(found.begin(), found.begin() + k);
            EXPECT_EQ(sequences_with_sites(sites[k]),
                      brute_force_count(sequences, found[k], c.complementary, earlier, k < c.first_pass_found));
            for (const MotifSite& site : sites[k]) {
                EXPECT_TRUE(c.complementary || !site.reverse) << "a reverse site with one strand";
                // Oriented to the motif, the site's word matches it letter by letter.
                EXPECT_EQ(string_to_code(site_word(sequences[site.sequence], site)) & found[k],
                          string_to_code(site_word(sequences[site.sequence], site)))
                    << site_word(sequences[site.sequence], site);
            }
        }
    }
}

TEST(MotifSites, FinderJobCountsMatchSitesInBothPasses) {
    // A whole job with a first pass: the finder's counts and first_pass_found agree with the sites.
    ScratchDir dir;
    const std::vector<std::string> sequences = planted_set(7, 40, 80, "TGCRTCAW", 0.5);
    dir.write("positive.fa", fasta_text(sequences));
    const uint32_t planted = string_to_code("TGCRTCAW");
    // The second candidate is the planted motif moved by one position: the shift by 4 bits drops
    // the last letter, and 0xF0000000 puts N in front, giving NTGCRTCA. It competes with the
    // planted one for the same sequences.
    write_candidate_cache(sample_candidates(7, 4000, {planted, (planted >> 4) | 0xF0000000u}),
                          (dir / "cands.bin").c_str());
    // The job names its files by relative path, so the working directory must change before the
    // finder runs. The files were written beforehand through paths from the scratch directory.
    ScopedCwd cwd(dir.path());
    RunParams params;
    params.positive_file = "positive.fa";
    params.min_score = 1;
    params.max_random_presence = 0.05;
    params.max_results = 8;
    params.min_remaining = 0.3;
    JobFileSettings calculator;
    calculator.serialize_motifs_path = "cands.bin";
    ImportantMotifFinder finder(params, calculator, "a.txt");
    finder.find();
    // Both passes must have found something, or the comparison below would test one counting rule
    // and still succeed.
    ASSERT_GT(finder.first_pass_found(), 0u);
    ASSERT_GT(finder.found_motifs().size(), finder.first_pass_found()) << "the second pass found motifs too";
    // The sites are searched on both strands here, while the job is given no strand setting, so
    // the comparison relies on the job's default counting both strands too. The sequences must
    // also be in the order in which they were written to the FASTA file.
    const auto sites = find_motif_sites(sequences, finder.found_codes(), finder.first_pass_found(), true);
    for (size_t k = 0; k < finder.found_motifs().size(); ++k)
        EXPECT_EQ(sequences_with_sites(sites[k]), finder.found_motifs()[k].count) << "motif " << k;
}

TEST(MotifSites, LettersAndSitesTable) {
    // The first sequence holds the motif forward. The second holds ATGATGCA, whose reverse
    // complement TGCATCAT matches, so its site lies on the other strand. Its empty name must leave
    // an empty field in the table, not a missing one.
    const std::vector<FastaRecord> records = {{"s1", "ttTGCGTCAAtt"}, {"", "CCATGATGCACC"}};
    std::vector<std::string> sequences = {records[0].sequence, records[1].sequence};
    ReportedMotif motif;
    motif.rank = 1;
    motif.code = string_to_code("TGCRTCAW");
    motif.sites = find_motif_sites(sequences, {motif.code}, 0, true)[0];
    ASSERT_EQ(motif.sites.size(), 2u);
    // Letters are counted in the motif's direction, in the order A, C, G, T. The last position
    // shows it: the oriented words end in A and T, while the second sequence as written, ATGATGCA,
    // would add another A.
    motif.letters = count_site_letters(sequences, motif.sites);
    EXPECT_EQ(motif.letters[3], (std::array<uint32_t, 4>{1, 0, 1, 0})) << "R: one A, one G";
    EXPECT_EQ(motif.letters[7], (std::array<uint32_t, 4>{1, 0, 0, 1})) << "W: one A, one T";
    std::ostringstream tsv;
    write_sites_tsv(tsv, {motif}, {records[0].name, records[1].name}, sequences);
    // Both sites begin at index 2, printed as 3 because the table counts from 1. On the minus
    // strand, start is still the leftmost letter in the sequence as given, while the site column
    // shows the word turned to match the motif.
    EXPECT_EQ(tsv.str(),
              "motif\tsequence_number\tsequence_name\tstart\tstrand\tsite\n"
              "TGCRTCAW\t1\ts1\t3\t+\tTGCGTCAA\n"
              "TGCRTCAW\t2\t\t3\t-\tTGCATCAT\n");
}

// Names reach sites.tsv so that tab-separated and CSV readers see one field on one line: what
// they choke on is percent-encoded; equal names stay apart by their sequence numbers.
TEST(MotifSites, NameFieldsTable) {
    struct Case {
        std::string name;
        std::string field;
    };
    // Valid UTF-8 text passes unchanged, but control characters and Unicode line breaks do not,
    // and bytes that form no valid character are encoded one by one. The percent sign is encoded
    // as well, or a name holding a literal %22 could not be told from an encoded quote. The name
    // with a zero byte needs its explicit length, since a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"chr1:100-300", "chr1:100-300"},
        {"a\"b", "a%22b"},
        {std::string("a\0b", 3), "a%00b"},
        {"rec\x1esep\x1funit\x7f", "rec%1Esep%1Funit%7F"},
        {"100%", "100%25"},
        {"nel\xc2\x85", "nel%C2%85"},
        {"lone\x85", "lone%85"},
        {"line\xe2\x80\xa8para\xe2\x80\xa9", "line%E2%80%A8para%E2%80%A9"},
        {"caf\xc3\xa9-\xce\xb1\xe2\x82\xac", "caf\xc3\xa9-\xce\xb1\xe2\x82\xac"},
        {"overlong\xc0\xaf", "overlong%C0%AF"},
        {"cut\xe2\x80", "cut%E2%80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(sites_name_field(c.name), c.field);
    }
    const std::vector<std::string> sequences = {"TGCGTCAA", "TGCGTCAA"};
    ReportedMotif motif;
    motif.code = string_to_code("TGCRTCAW");
    motif.sites = find_motif_sites(sequences, {motif.code}, 0, true)[0];
    std::ostringstream tsv;
    // Both names are equal and hold a quote and a line break. Unencoded, each would split its row;
    // encoded, the rows differ in the sequence number alone.
    write_sites_tsv(tsv, {motif}, {"x\"\r\n", "x\"\r\n"}, sequences);
    EXPECT_EQ(tsv.str(),
              "motif\tsequence_number\tsequence_name\tstart\tstrand\tsite\n"
              "TGCRTCAW\t1\tx%22%0D%0A\t1\t+\tTGCGTCAA\n"
              "TGCRTCAW\t2\tx%22%0D%0A\t1\t+\tTGCGTCAA\n");
}

TEST(HtmlReport, LogoHeightsFollowInformation) {
    // A fully conserved column stands 2 bits high, a uniform one is not drawn.
    LetterCounts letters{};
    for (size_t p = 0; p < 8; ++p) letters[p] = {0, 0, 0, 10};
    // Four equal shares have an entropy of 2 bits, the maximum for four letters, which leaves no
    // information and so no height. Ten equal letters have entropy 0 and stand at the full 2 bits,
    // with no deduction for the small number of sites.
    letters[0] = {5, 5, 5, 5};
    const std::string forward = logo_svg(letters, false);
    size_t glyphs = 0;
    // Each search starts one character after the last hit; starting at the hit itself would find
    // it again and never end.
    for (size_t at = forward.find("class=\"glyph\""); at != std::string::npos;
         at = forward.find("class=\"glyph\"", at + 1))
        ++glyphs;
    EXPECT_EQ(glyphs, 7u) << "seven T columns drawn, the uniform column left empty";
    EXPECT_NE(forward.find("scale(0.2000 0.80000)"), std::string::npos) << "full height: 80 px for 2 bits";
    const std::string reverse = logo_svg(letters, true);
    EXPECT_NE(reverse.find("data-letter=\"A\""), std::string::npos) << "T becomes A on the reverse complement";
    // The uniform column holds T counts in either direction, so the absence of any T also shows
    // that it stays undrawn after the turn.
    EXPECT_EQ(reverse.find("data-letter=\"T\""), std::string::npos);
}

TEST(HtmlReport, EscapesTextAndLoadsNothing) {
    EXPECT_EQ(html_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
    ReportPage page;
    page.positive_file = "<script>x</script>.fa";
    page.settings = {{"Control set", "a&b.fa"}};
    page.sequence_count = 2;
    page.nucleotide_count = 20;
    ReportedMotif motif;
    motif.rank = 1;
    motif.code = string_to_code("TGCRTCAW");
    motif.count = 1;
    // The second site starts at index 2 in a sequence of 10 letters, so its 8-letter window ends
    // exactly at the end, the last place a site can lie.
    motif.sites = {MotifSite{0, 0, false}, MotifSite{1, 2, true}};
    const std::string html = report_html(page, {motif}, {10, 10});
    // The search is for the script tag together with the x of the file name, so a script element
    // of the page's own does not trip it.
    EXPECT_EQ(html.find("<script>x"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;.fa"), std::string::npos);
    EXPECT_NE(html.find("a&amp;b.fa"), std::string::npos);
    // These are the forms in which HTML and CSS refer to outside resources. "http" is barred
    // anywhere in the text, so even an SVG namespace address, which loads nothing, would fail the
    // test.
    for (const char* outside : {"src=", "href=", "url(", "@import", "<link", "http"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}
