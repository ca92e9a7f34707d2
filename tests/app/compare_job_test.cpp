// `octamotif compare`: its command line, the files it writes for a motif file of any format, its
// messages for bad motif files, the report drawn in headless chromium, and the MEME text of the
// motif writers read by Biopython.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli_options.hpp"
#include "app/compare_job.hpp"
#include "codes/conversions.hpp"
#include "motifs/motif_file.hpp"
#include "report/meme_format.hpp"
#include "support/job_text.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;
namespace fs = std::filesystem;

namespace {

// Words as JASPAR records: an E-box, an ETS core, the E-box shifted by one, and a word like no factor.
const char* kWords =
    ">ebox\tE-box\nA [ 0 1 0 0 0 0 0 1 ]\nC [ 1 0 1 0 0 0 1 0 ]\nG [ 0 0 0 1 0 1 0 0 ]\nT [ 0 0 0 0 1 0 0 0 ]\n"
    ">ets\tETS core\nA [ 1 0 0 0 0 1 1 0 0 ]\nC [ 0 1 1 0 0 0 0 0 0 ]\nG [ 0 0 0 1 1 0 0 1 0 ]\nT [ 0 0 0 0 0 0 0 0 1 "
    "]\n"
    ">ebox2\tshifted\nA [ 1 0 0 0 0 0 1 0 ]\nC [ 0 1 0 0 0 1 0 0 ]\nG [ 0 0 1 0 1 0 0 0 ]\nT [ 0 0 0 1 0 0 0 1 ]\n";

}  // namespace

// The refused command lines of compare are checked for their whole message, not for fragments, so
// any change of wording in parse_compare_options has to be made here as well. The lower half
// covers accepted values and the options that the job's own command line shares with compare.
TEST(CompareOptions, BadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "compare: no MOTIFS file given"},
        {{"a.meme", "b.meme"}, "compare: one MOTIFS file expected, got also 'b.meme'"},
        {{"a.meme", "--strands", "both"}, "compare: unknown option '--strands'"},
        {{"a.meme", "--known"}, "--known needs a value"},
        {{"a.meme", "--known", "jaspar:mammals"},
         "--known: 'mammals' is not a JASPAR taxon; use one or more of fungi, insects, nematodes, plants, "
         "urochordates, vertebrates separated by commas"},
        {{"a.meme", "--min-overlap", "0"}, "--min-overlap: '0' is not allowed; use a whole number from 1 to 100"},
        {{"a.meme", "--dist=cosine"}, "--dist: 'cosine' is not allowed; use pearson or euclidean"},
        {{"a.meme", "--out", ""}, "--out: '' is not allowed; use a directory name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            parse_compare_options(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // Messages about the command line as a whole start with "compare: ", while those about
            // one option's value start with the option name. Exact equality keeps the two forms
            // apart.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The file name stands between options, and values come both after an equals sign and as
    // separate arguments.
    const CompareOptions set = parse_compare_options({"--known=jaspar:plants,fungi", "x.motif", "--min-overlap", "4",
                                                      "--dist", "euclidean", "--out", "o", "--force"});
    EXPECT_EQ(set.motif_file, "x.motif");
    // The taxa keep the order in which they were typed; they are not sorted into the order used by
    // the error message.
    EXPECT_EQ(set.known.source.taxa, (std::vector<std::string>{"plants", "fungi"}));
    EXPECT_EQ(set.known.settings.min_overlap, 4u);
    EXPECT_EQ(set.known.settings.column_score, ColumnScore::euclidean);
    EXPECT_EQ(set.out_dir, "o");
    EXPECT_TRUE(set.force);
    // The job's command line takes the same options, and --formats.
    const CliOptions job = parse_cli_options({"p.fa", "--known", "none", "--formats", "homer,meme,homer"});
    EXPECT_EQ(job.known.source.kind, KnownSource::Kind::none);
    // A repeated format counts once, at its first place: homer,meme,homer becomes homer, meme.
    // Without this the same output would be asked for twice.
    EXPECT_EQ(job.formats, (std::vector<MotifFormat>{MotifFormat::homer, MotifFormat::meme}));
    // One unknown name refuses the whole list, even though meme before it is valid.
    EXPECT_THROW(parse_cli_options({"p.fa", "--formats", "meme,pdf"}), UsageError);
}

// Runs the built program on the three words and follows one result through all its outputs: the
// summary on stdout, the table in known.tsv and the HTML report.
TEST(CompareJob, AnnotatesAMotifFile) {
    ScratchDir dir;
    dir.write("words.jaspar", kWords);
    const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar", "--out", "cmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> out = lines_of(run.out);
    // Five lines are the summary, the column header and one line for each of the three motifs. The
    // check is fatal because the lines below are read by index.
    ASSERT_EQ(out.size(), 5u) << run.out;
    EXPECT_EQ(out[0], "3 motifs against 2345 known motifs; report: cmp/report.html");
    EXPECT_EQ(out[1], "#\tmotif\tbest known match");
    EXPECT_EQ(out[4].rfind("3\tebox2\t", 0), 0u);
    // ebox is CACGTGCA and ebox2 is ACGTGCAT. Without its first letter ebox reads ACGTGCA, which
    // equals the first seven letters of ebox2, hence a shift of 1 against motif 1.
    EXPECT_NE(out[4].find("; like #1 (shift 1)"), std::string::npos) << out[4];

    const std::vector<std::string> table = lines_of(dir.read("cmp/known.tsv"));
    ASSERT_GT(table.size(), 3u);
    EXPECT_EQ(table[0], "motif\trank\ttarget_id\ttarget_name\tp\tE\tq\toffset\tstrand\toverlap");
    for (size_t i = 1; i < table.size(); ++i) {
        std::vector<std::string> f;
        std::istringstream in(table[i]);
        // getline yields no field after a tab that ends the line, so a row with an empty last
        // column gives nine fields and fails the count below before any field is used by index.
        for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
        ASSERT_EQ(f.size(), 10u) << table[i];
        const double p = std::stod(f[4]), e = std::stod(f[5]), q = std::stod(f[6]);
        EXPECT_LE(q, 0.5) << table[i];
        // A q-value may not be smaller than its p-value. The factor 0.999 leaves room for the
        // rounding of the printed numbers.
        EXPECT_GE(q, p * 0.999) << table[i];
        // For rows whose target_id does not start with #, E is p times the 2345 known motifs of
        // the summary line: p = 0.001 gives 2.345. The tolerance is one percent of E, plus a tiny
        // constant so that an E of 0 can still pass.
        if (f[2][0] != '#') {
            EXPECT_NEAR(e, p * 2345, e * 0.01 + 1e-12) << table[i];
        }
        EXPECT_TRUE(f[8] == "+" || f[8] == "-");
    }
    const std::string report = dir.read("cmp/report.html");
    // The reference appears when the default known motifs are used; the run with --known none
    // further down checks that it is absent.
    EXPECT_NE(report.find("doi:10.1093/nar/gkad1059"), std::string::npos);
    EXPECT_NE(report.find("like #1 (shift 1)"), std::string::npos);

    // Earlier results stay unless forced.
    const ProcessResult again = run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar", "--out", "cmp"});
    // Refusing to overwrite ends with status 2, whereas a motif file that cannot be used ends with
    // 1, so scripts can tell the two apart.
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("--out: 'cmp' holds known.tsv of an earlier comparison; use --force"), std::string::npos)
        << again.err;
    EXPECT_EQ(run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar", "--out", "cmp", "--force"}).status, 0);
}

TEST(CompareJob, KnownMotifsFromAFileOrNone) {
    ScratchDir dir;
    dir.write("words.jaspar", kWords);
    // The words compared with themselves, as a HOMER file: each word is its own best match.
    std::vector<MotifMatrix> words = read_motif_file(dir.file("words.jaspar"));
    // The words go through the HOMER writer and come back through --known, so this also checks
    // that the ids survive the change of format.
    dir.write("known.motif", motifs_text(words, MotifFormat::homer));
    const ProcessResult own =
        run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar", "--known", "known.motif", "--min-overlap", "6"});
    ASSERT_EQ(own.status, 0) << own.err;
    const std::vector<std::string> out = lines_of(own.out);
    ASSERT_EQ(out.size(), 5u) << own.out;
    // No --out is given, so the results go to the default folder octamotif_compare.
    EXPECT_EQ(out[0], "3 motifs against 3 known motifs; report: octamotif_compare/report.html");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(out[2 + i].find("(" + words[i].id + ", q="), std::string::npos) << out[2 + i];

    // The run before left its results in the same default folder, so without --force this one
    // would be refused.
    const ProcessResult none = run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar", "--known", "none", "--force"});
    ASSERT_EQ(none.status, 0) << none.err;
    // With nothing to compare against, the motif is still listed, with a dash in place of a match.
    EXPECT_EQ(lines_of(none.out)[2], "1\tebox\t-");
    EXPECT_EQ(dir.read("octamotif_compare/report.html").find("gkad1059"), std::string::npos);
}

// A motif file that cannot be used ends the run with status 1, one message on stderr, nothing on
// stdout and no output folder. Reading must therefore be finished before the folder is created.
TEST(CompareJob, BadMotifFilesEndWithTheirFileAndLine) {
    struct Case {
        std::string file, text, err;
    };
    // The number after the file name counts lines from 1, header included: the x is in the T row,
    // the fifth line of bad.jaspar. Faults of the file as a whole carry no line number.
    const std::vector<Case> cases = {
        {"bad.jaspar", ">m1\nA [ 1 2 ]\nC [ 1 2 ]\nG [ 1 2 ]\nT [ 1 x ]\n", "bad.jaspar:5: 'x' is not a number\n"},
        {"reads.fa", ">r1\nACGTTGCA\n",
         "reads.fa: not a motif file in a format octamotif reads (MEME, TRANSFAC, JASPAR, HOMER)\n"},
        {"missing.meme", "", "cannot read motif file missing.meme: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        // An empty text means that the file is not created at all, which is what the missing.meme
        // case needs.
        if (!c.text.empty()) dir.write(c.file, c.text);
        const ProcessResult run = run_in(OCTAMOTIF_BINARY, dir, {"compare", c.file});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(dir.exists("octamotif_compare")) << "nothing written";
    }
    ScratchDir dir;
    dir.write("good.jaspar", kWords);
    dir.write("bad.meme", "MEME version 4\n\nMOTIF a\n");
    const ProcessResult known = run_in(OCTAMOTIF_BINARY, dir, {"compare", "good.jaspar", "--known", "bad.meme"});
    EXPECT_EQ(known.status, 1);
    EXPECT_EQ(known.err, "bad.meme:3: motif a has no letter-probability matrix\n");
}

TEST(CompareJob, ChromiumDrawsTheMatchLogos) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed (scripts/setup.sh installs it)";
    ScratchDir dir;
    dir.write("words.jaspar", kWords);
    ASSERT_EQ(run_in(OCTAMOTIF_BINARY, dir, {"compare", "words.jaspar"}).status, 0);
    std::string page = dir.read("octamotif_compare/report.html");
    // The script counts a logo as drawn when its box has an area and at least one glyph is a pixel
    // or more tall, which markup alone cannot show. It leaves its counts as text in a new element,
    // so they can be read from the dumped page.
    const std::string checker =
        "<script>(function(){const logos=[...document.querySelectorAll('svg.matchlogo')];"
        "let drawn=0;for(const logo of logos){const box=logo.getBoundingClientRect();"
        "const tall=[...logo.querySelectorAll('path.glyph')].filter(g=>g.getBoundingClientRect().height>=1);"
        "if(box.width>0&&box.height>0&&tall.length>0)drawn++;}"
        "const out=document.createElement('pre');out.id='logo-check';"
        "out.textContent='logos drawn '+drawn+' of '+logos.length+' in '+"
        "document.querySelectorAll('div.match').length+' matches';document.body.appendChild(out);})();</script>";
    // Inserted before the last closing body tag, the script runs once the report's own elements
    // exist. Earlier in the page it would find no logos to count.
    page.insert(page.rfind("</body>"), checker);
    dir.write("check.html", page);
    fs::create_directories(dir / "profile");
    // timeout ends a browser that hangs after 60 seconds, with a nonzero status. The profile lies
    // in the scratch folder, so no user profile is touched, and --dump-dom prints the page to
    // stdout after its scripts have run.
    const ProcessResult run = run_in(
        "/usr/bin/timeout", dir,
        {"60", kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + (dir / "profile").string(), "--dump-dom", "file://" + (dir / "check.html").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    // The dump also holds the script's source, but there a quote follows "logos drawn ". The
    // pattern wants digits at that place and so finds only the computed result.
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("logos drawn (\\d+) of (\\d+) in (\\d+) matches")))
        << run.out.substr(0, 500);
    EXPECT_EQ(std::stoul(match[3]), 9u) << "three matches for each of three words";
    // Nine matches with two logos each make 18, and the last check requires that all of them were
    // drawn.
    EXPECT_EQ(std::stoul(match[2]), 2 * std::stoul(match[3])) << "the word's logo over the match's";
    EXPECT_EQ(match[1], match[2]);
}

TEST(MotifWriters, BiopythonReadsTheMemeText) {
    ScratchDir probe;
    // The import is tried only if the interpreter exists. A machine without Biopython skips the
    // test instead of failing it.
    if (access(kSystemPython, X_OK) != 0 || run_in(kSystemPython, probe, {"-c", "import Bio.motifs"}).status != 0)
        GTEST_SKIP() << "Biopython is not installed for " << kSystemPython << " (scripts/setup.sh installs it)";
    ScratchDir dir;
    dir.write("words.jaspar", kWords);
    dir.write("words.meme", motifs_text(read_motif_file(dir.file("words.jaspar")), MotifFormat::meme));
    // A found motif named by its best known match.
    ReportedMotif found;
    found.rank = 1;
    found.code = string_to_code("ACGTACGT");
    // The two sites are where the 2 occurrences in the expected output for ACGTACGT come from.
    found.sites = {MotifSite{0, 0, false}, MotifSite{1, 4, true}};
    // p % 4 walks through the four letters twice, with a count of 2 at each position, which spells
    // ACGTACGT.
    for (size_t p = 0; p < 8; ++p) found.letters[p][p % 4] = 2;
    dir.write("found.meme", meme_text({found}, {0.25, 0.25, 0.25, 0.25}, true, {"MAX"}));
    // The word comes first as the motif's identifier and the known match second. Biopython reports
    // the first as the name, so the order decides what other tools show.
    EXPECT_NE(dir.read("found.meme").find("\nMOTIF ACGTACGT MAX\n"), std::string::npos) << dir.read("found.meme");
    dir.write("read.py",
              "import sys\nfrom Bio import motifs\n"
              "for name in sys.argv[1:]:\n"
              "    with open(name) as handle:\n"
              "        for m in motifs.parse(handle, 'minimal'):\n"
              "            print(m.name, m.length, m.num_occurrences, m.consensus)\n");
    const ProcessResult run = run_in(kSystemPython, dir, {"read.py", "words.meme", "found.meme"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Frequencies give no site count: the MEME format's default of 20 stands in.
    EXPECT_EQ(run.out, "ebox 8 20 CACGTGCA\nets 9 20 ACCGGAAGT\nebox2 8 20 ACGTGCAT\nACGTACGT 8 2 ACGTACGT\n");
}
