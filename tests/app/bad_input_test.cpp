// Bad inputs end to end: every row is a whole job that ends with a defined status and a clear
// message, never a crash, a hang or a silent success where the job could not run; also cache
// files that are no candidate list of the job, and the out-of-memory message of a job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "input/fasta_reader.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// The motif that ties input and output together: it is planted in positive.fa, its code is put
// into given.bin, and tests that look at results expect it at the start of a results file. It has
// eight letters, which is why those tests compare substr(0, 8).
constexpr const char* kPlanted = "TGCRTCAW";

// The 18 lines of a small job that runs to the end, with init.ini line L at index L - 1. Among
// them, index 0 is the strands flag (0 means forward only), index 2 the maximum random presence in
// percent, index 5 the real-frequencies flag, index 8 the Markov order and index 15 the results
// name.
std::vector<std::string> base_lines() {
    return {"1", "1", "5", "0", "positive.fa", "0", "1", "3", "0", "0", "0", " ", "0", "0", "0", "a.txt", "1", "0"};
}

// A job directory: the planted set, a given candidate list in given.bin and init.ini lines.
struct BadJob {
    // Each BadJob has its own directory, so a file spoiled by one case cannot reach another.
    ScratchDir dir;
    std::vector<std::string> lines = base_lines();
    // Leaves a job that would succeed as it stands, so a setup changes just the one thing its case
    // is about. Naming given.bin in params.json spares the job the generation of the candidate
    // list, which visits all 15^8 codes.
    BadJob() {
        dir.write("positive.fa", fasta_text(planted_set(11, 40, 100, kPlanted, 0.5)));
        write_candidate_cache(sample_candidates(11, 4000, {string_to_code(kPlanted)}), dir.file("given.bin").c_str());
        dir.write("params.json", R"({"serialize_motifs_path": "given.bin"})");
    }
    // init.ini is written here and not in the constructor, so changes to `lines` made by a setup,
    // or between two runs of the same job, take effect. Other files stay as the previous run left
    // them.
    ProcessResult run(uint64_t address_space_bytes = 0) {
        dir.write("init.ini", ini_text(lines));
        return run_binary(dir, address_space_bytes);
    }
};

// One bad input and its expected outcome. Rows are filled by position, so one that needs its own
// out_has must also spell out heavy, as the header-only FASTA row does with false.
struct Row {
    std::string name;
    std::function<void(BadJob&)> setup;
    int status;
    std::string err_has;               // empty: standard error stays empty
    bool heavy = false;                // skipped under the sanitizers
    std::string out_has = "recalc: ";  // for status 0: the search ran
};

// The ASSERT comes first because an exit status means nothing for a process ended by a signal. It
// leaves just this helper: the calling test still goes on to its own checks of the row.
void expect_row(const Row& row, const ProcessResult& run) {
    ASSERT_TRUE(run.exited) << "ended by a signal; stderr: " << run.err;
    EXPECT_EQ(run.status, row.status) << "stderr: " << run.err;
    if (row.err_has.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(row.err_has), std::string::npos) << run.err;
    }
    // Checked for each row that is run, so even a job that fails as expected may not do so with
    // the bare exception text.
    EXPECT_EQ(run.err.find("std::bad_alloc"), std::string::npos) << run.err;
}

// 2048 bytes, the same on each call. As 37 is odd, b * 37 mod 256 takes each byte value once per
// round, and round * 11 shifts the sequence: round 0 starts 0, 37, 74 and round 1 starts 11, 48,
// 85. NUL, CR and LF are therefore all among them.
std::string binary_junk() {
    std::string junk;
    for (int round = 0; round < 8; ++round)
        for (int b = 0; b < 256; ++b) junk += static_cast<char>((b * 37 + round * 11) & 0xFF);
    return junk;
}

// One header, then 125000 lines of 80 letters, which makes 10,000,000. The seed is fixed, so the
// text is the same in each run and the window count expected by the out-of-memory test holds.
std::string ten_million_nucleotides() {
    std::string text = ">one long sequence\n";
    uint32_t state = 12345;
    const char letters[] = "ACGT";
    for (int line = 0; line < 125000; ++line) {
        for (int i = 0; i < 80; ++i) {
            // The generator relies on uint32_t wrapping modulo 2^32. The letter comes from the top
            // two bits, an index of 0 to 3, because the low bits of such a generator repeat after
            // very short periods.
            state = state * 1664525u + 1013904223u;
            text += letters[state >> 30];
        }
        text += '\n';
    }
    return text;
}

// A job file with `depth` arrays inside each other. Code that recursed once per level could
// exhaust the stack at 100000 levels, which expect_row would report as an end by signal. The
// unclosed form lacks the brackets and the final brace, so it must be a parse error. The path to
// given.bin is kept so that the closed form can still run a whole job.
std::string nested(size_t depth, bool closed) {
    std::string text = R"({"serialize_motifs_path": "given.bin", "deep": )";
    text += std::string(depth, '[');
    if (closed) text += std::string(depth, ']') + "}";
    return text;
}

// Replaces the planted set with `text`. The lambda holds its own copy because it is called long
// after this function has returned. A std::string also carries NUL bytes, provided the caller
// gives the length, as the NUL row does with 12.
std::function<void(BadJob&)> positive(const std::string& text) {
    return [text](BadJob& job) { job.dir.write("positive.fa", text); };
}
std::function<void(BadJob&)> ini_line(int line, const std::string& text) {
    return [line, text](BadJob& job) { job.lines[static_cast<size_t>(line - 1)] = text; };
}
// Replaces the whole params.json, including the path to given.bin. A row whose job should get past
// reading this file therefore names given.bin again, or the job would have to generate its list.
std::function<void(BadJob&)> job_file(const std::string& text) {
    return [text](BadJob& job) { job.dir.write("params.json", text); };
}

// Twenty digits: beyond the largest unsigned 64-bit value, about 1.8e19, so no 64-bit integer
// holds it. Its negative is likewise below the smallest signed one.
const std::string kHuge = "99999999999999999999";
const std::string kNegative = "-99999999999999999999";

// Builds the table. The setups run later, in the test, but the texts they carry are made here, so
// the ten million nucleotides are built even when their heavy row is skipped.
std::vector<Row> rows() {
    std::vector<Row> rows = {
        // FASTA
        {"FASTA binary junk", positive(binary_junk()), 1, "Invalid character in line:"},
        {"FASTA header without a sequence", positive(">only a header\n"), 0, "", false,
         "\n\nInput sequences file is empty\n"},
        {"FASTA sequences shorter than 8", positive(">a\nACGT\n>b\nACGTACG\n"), 1,
         "has no sequence of 8 or more nucleotides"},
        {"FASTA one sequence of 10 million nucleotides", positive(ten_million_nucleotides()), 0, "", true},
        {"FASTA IUPAC letters other than ACGT", positive(">a\nACGTRYKMSWBDHVN\n"), 1,
         "Invalid character in line:2:\nACGTRYKMSWBDHVN"},
        {"FASTA NUL bytes", positive(std::string(">a\nACGT\0ACGT\n", 12)), 1, "Invalid character in line:2:"},
        {"FASTA CR-only line ends", positive(">a\rACGTACGTAC\r>b\rTTGACCATGA\r"), 1,
         "Cannot read input file: positive.fa: its lines end in a carriage return only; convert the line ends to LF"},
        {"positive file is a folder",
         [](BadJob& job) {
             // The constructor has already written positive.fa as a file, and a folder cannot be
             // created under a name that is taken.
             std::filesystem::remove(job.dir / "positive.fa");
             std::filesystem::create_directory(job.dir / "positive.fa");
         },
         1, "Cannot open input file: positive.fa: it is a directory"},
        {"contrast file is a folder",
         [](BadJob& job) {
             std::filesystem::create_directory(job.dir / "contrast.fa");
             job.lines[11] = "contrast.fa";
             job.lines[12] = "3";
         },
         0, "Warning: contrast set skipped: Cannot open input file: contrast.fa: it is a directory"},
        // init.ini: real-valued lines
        {"init line 2 huge", ini_line(2, "1e300"), 0, ""},
        {"init line 2 negative", ini_line(2, "-1e300"), 0, ""},
        {"init line 2 beyond a double", ini_line(2, "1e400"), 1, "stod"},
        {"init line 2 nan", ini_line(2, "nan"), 1,
         "init.ini line 2 (minimum motif score): nan is not allowed; give a finite number"},
        {"init line 3 huge", ini_line(3, "1e300"), 1,
         "init.ini line 3 (maximum random presence, percent): 1e+300 is not allowed; give a percentage from 0 to 100"},
        {"init line 3 negative", ini_line(3, "-5"), 1, "init.ini line 3 (maximum random presence, percent): -5 is not"},
        {"init line 3 just above 100", ini_line(3, "150"), 1, "150 is not allowed; give a percentage from 0 to 100"},
        {"init line 4 huge", ini_line(4, "1e300"), 1, "init.ini line 4 (minimum presence, percent): 1e+300"},
        {"init line 4 negative", ini_line(4, "-1e300"), 1, "init.ini line 4 (minimum presence, percent): -1e+300"},
        {"init line 4 infinite", ini_line(4, "-inf"), 1, "init.ini line 4 (minimum presence, percent): -inf is not"},
        {"init line 11 huge", ini_line(11, "1e300"), 1, "init.ini line 11 (minimum remaining sequences, percent)"},
        {"init line 11 negative", ini_line(11, "-0.5"), 1, "init.ini line 11 (minimum remaining sequences, percent)"},
        {"init line 13 huge", ini_line(13, "1e300"), 0, ""},
        {"init line 13 negative", ini_line(13, "-1e300"), 0, ""},
        {"init line 13 infinite", ini_line(13, "inf"), 1, "init.ini line 13 (maximum contrast score): inf is not"},
        // init.ini: file-name lines
        {"init line 5 name too long", ini_line(5, std::string(5000, 'p')), 1, "Cannot open input file: ppp"},
        {"init line 5 missing file", ini_line(5, "-1"), 1, "Cannot open input file: -1"},
        {"init line 12 missing contrast file, score 0", ini_line(12, "-1"), 0, ""},
        {"init line 16 results name in a missing folder", ini_line(16, "no/such/folder/results.txt"), 0, ""},
        {"init line 16 results name is a folder", ini_line(16, "."), 0, ""},
        // init.ini: integer lines (low 32 bits; flags test against 0)
        {"init line 8 negative (no limit)", ini_line(8, "-5"), 0, ""},
        {"init line 9 huge, real frequencies",
         [](BadJob& job) {
             job.lines[5] = "1";
             job.lines[8] = "2147483647";
         },
         1, "Markov chain order 2147483647 is not supported (init.ini line 9)"},
        {"init line 9 negative, real frequencies",
         [](BadJob& job) {
             job.lines[5] = "1";
             job.lines[8] = "-1";
         },
         1, "Supported levels for MarkovStatModel [1-4]"},
        // params.json
        {"job file prefix_size a string", job_file(R"({"prefix_size": "6"})"), 1, "[json.exception.type_error."},
        {"job file suffix_size an array", job_file(R"({"suffix_size": [5]})"), 1, "[json.exception.type_error."},
        {"job file cache path a number", job_file(R"({"serialize_motifs_path": 5})"), 1, "[json.exception.type_error."},
        {"job file task_name an object", job_file(R"({"task_name": {}})"), 1, "[json.exception.type_error."},
        {"job file status_command null", job_file(R"({"status_command": null})"), 1, "[json.exception.type_error."},
        {"job file nested 100000 deep", job_file(nested(100000, true)), 0, ""},
        {"job file nested 100000 deep, unclosed", job_file(nested(100000, false)), 1, "[json.exception.parse_error."},
        {"job file prefix_size 8", job_file(R"({"serialize_motifs_path": "given.bin", "prefix_size": 8})"), 1,
         "prefix_size must be between 1 and 7, got 8"},
        {"job file prefix_size int max",
         job_file(R"({"serialize_motifs_path": "given.bin", "prefix_size": 2147483647})"), 1,
         "prefix_size must be between 1 and 7, got 2147483647"},
        {"job file prefix_size int min",
         job_file(R"({"serialize_motifs_path": "given.bin", "prefix_size": -2147483648})"), 1,
         "prefix_size must be between 1 and 7, got -2147483648"},
        {"job file prefix_size 1e20", job_file(R"({"serialize_motifs_path": "given.bin", "prefix_size": 1e20})"), 1,
         "prefix_size must be between 1 and 7"},
        {"job file suffix_size 100", job_file(R"({"serialize_motifs_path": "given.bin", "suffix_size": 100})"), 1,
         "suffix_size must be between 0 and 7, got 100"},
        {"job file suffix_size -1", job_file(R"({"serialize_motifs_path": "given.bin", "suffix_size": -1})"), 1,
         "suffix_size must be between 0 and 7, got -1"},
        // results files
        {"a.txt is a folder", [](BadJob& job) { std::filesystem::create_directory(job.dir / "a.txt"); }, 0,
         "Warning: results not saved: Cannot write a.txt: renaming the temporary file over it failed"},
    };
    // Flag and unread lines take any huge or negative number.
    for (const int line : {1, 6, 7, 9, 10, 14, 15, 17, 18}) {
        // Together with the rows above, this loop gives each of the 18 lines of init.ini at least
        // one bad value.
        rows.push_back({"init line " + std::to_string(line) + " huge", ini_line(line, kHuge), 0, ""});
        rows.push_back({"init line " + std::to_string(line) + " negative", ini_line(line, kNegative), 0, ""});
    }
    return rows;
}

}  // namespace

TEST(BadInput, EveryRowEndsWithItsStatusAndMessage) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        if (row.heavy && kSanitized) continue;
        // Made inside the loop, so each row starts from the same sound job and its directory holds
        // just what this row produced.
        BadJob job;
        row.setup(job);
        const ProcessResult run = job.run();
        expect_row(row, run);
        // The two outcomes are told apart by traces of the search. A refused job must not have
        // begun its iteration log, and a job with status 0 must have printed out_has, so a success
        // that did nothing fails the row.
        if (row.status != 0) {
            EXPECT_FALSE(job.dir.exists("_results.txt")) << "refused before the search started";
        } else {
            EXPECT_NE(run.out.find(row.out_has), std::string::npos) << run.out;
        }
    }
}

// A missing final newline and CR-LF line ends give the same results as the plain file.
TEST(BadInput, LineEndVariantsGiveTheSameResults) {
    BadJob plain;
    ASSERT_EQ(plain.run().status, 0);
    const std::string expected = plain.dir.read("a1.txt");
    // Without this check, results missing from both jobs would compare as equal below.
    ASSERT_FALSE(expected.empty());
    const std::string text = plain.dir.read("positive.fa");
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The first variant drops the last character of the file, its final newline. The second puts a
    // CR before each LF. The candidate list and settings are those of the plain job, so a
    // difference in the results can come from the line ends alone.
    for (const auto& [name, variant] : std::vector<std::pair<std::string, std::string>>{
             {"no final newline", text.substr(0, text.size() - 1)}, {"CR-LF", crlf}}) {
        SCOPED_TRACE(name);
        BadJob job;
        job.dir.write("positive.fa", variant);
        const ProcessResult run = job.run();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(job.dir.read("a1.txt"), expected);
    }
}

// A cache file that is no candidate list of this job is named on standard error with why, the
// list generated and the file left exactly as it was (never replaced, never written through a
// link, a folder or device left what it is); an empty one is left as it is without a word; a fit
// one is used as it is.
TEST(CacheFile, WhatIsNoCacheIsLeftAloneFitFileIsUsed) {
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    struct Case {
        const char* name;
        std::function<void(BadJob&)> setup;
        std::string warning;  // empty: none
    };
    const auto bytes = [](const std::string& text) {
        // Puts the given bytes at the cache path with no settings file beside them.
        return [text](BadJob& job) { job.dir.write("cache.bin", text); };
    };
    // Copies the fit list given.bin, so the settings file alone decides whether the cache is used.
    // The presence is a fraction: "0.02" matches the job's 2 percent, while "0.3" is reported as
    // 30%.
    const auto settings = [](const std::string& strands, const std::string& background, const std::string& presence) {
        return [=](BadJob& job) {
            std::filesystem::copy_file(job.dir / "given.bin", job.dir / "cache.bin");
            job.dir.write("cache.bin.settings", "octamotif candidate cache settings\nstrands " + strands +
                                                    "\nbackground " + background + "\nmax-random-presence " + presence +
                                                    "\n");
        };
    };
    const std::vector<Case> cases = {
        {"codes that are no candidates",
         [](BadJob& job) {
             // Four codes, so the size is a proper multiple of 4 and the contents must give the
             // file away. A code has four bits for each of its eight positions and 0 marks an
             // empty one, so element 0 already fails at position 1.
             write_candidate_cache({0, 5, 0xFFFFFFFF, 0x11111111}, job.dir.file("cache.bin").c_str());
         },
         "Warning: candidate cache file cache.bin code 0x00000000 at element 0 has an empty position 1"},
        {"size not a multiple of 4", bytes("\x11\x11\x11\x11\x22"),
         "has a size of 5 bytes, which is not a multiple of 4"},
        {"the user's FASTA file", [](BadJob& job) { job.dir.write("cache.bin", job.dir.read("positive.fa")); },
         "Warning: candidate cache file cache.bin has a size of"},
        {"a link to a file that is no cache",
         [](BadJob& job) {
             // The text is 9 bytes long, and the expected warning quotes that size: the job looks
             // through the link at its target. The link's relative target resolves in the scratch
             // folder, where the link lies.
             job.dir.write("mine.txt", "my notes\n");
             std::filesystem::create_symlink("mine.txt", job.dir / "cache.bin");
         },
         "has a size of 9 bytes"},
        {"a dangling link", [](BadJob& job) { std::filesystem::create_symlink("nowhere.bin", job.dir / "cache.bin"); },
         "cache.bin is a link that leads nowhere"},
        {"a folder", [](BadJob& job) { std::filesystem::create_directory(job.dir / "cache.bin"); }, "is a folder"},
        // A device node of the scratch folder (the null device's numbers), never a system one: a
        // job that wrote through it would replace the node, and it must be only this copy.
        {"a character device",
         [](BadJob& job) {
             if (mknod(job.dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 job.dir.write("null", "x");  // no right to make a node: the case degrades to a file
             // The expected text is no more than "cache.bin " because this case may run on a
             // device or, without the right to make one, on a one-byte file, and the reasons given
             // may differ.
             std::filesystem::create_symlink("null", job.dir / "cache.bin");
         },
         "cache.bin "},
        {"made with 30% by chance", settings("both", "neutral", "0.3"),
         "was made with strands both, background neutral, maximum presence by chance 30%, and this job has strands "
         "both, background neutral, maximum presence by chance 2%"},
        {"made for the forward strand, Markov 2", settings("forward", "markov2", "0.02"),
         "was made with strands forward, background markov2"},
        {"empty file", bytes(""), ""},
        {"fit file without settings",
         [](BadJob& job) { std::filesystem::copy_file(job.dir / "given.bin", job.dir / "cache.bin"); }, ""},
        {"fit file with the same settings", settings("both", "neutral", "0.02"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadJob job;
        // It also has to be 2 for the settings case with "0.02" to match this job; the base value
        // of 5 percent would make that cache a foreign one.
        job.lines[2] = "2";  // a short generated list
        job.dir.write("params.json", R"({"serialize_motifs_path": "cache.bin"})");
        c.setup(job);
        // Describes the cache path and its neighbours as one string. symlink_status does not
        // follow links, so a link replaced by a file shows up as a new type. is_regular_file does
        // follow them, so the text behind a link is compared too, and writing through the dangling
        // link would show as new contents. A device is not read. Missing neighbours count with
        // their own type, so a settings file created by the job is noticed.
        const auto snapshot = [&] {
            std::string state =
                std::to_string(static_cast<int>(std::filesystem::symlink_status(job.dir / "cache.bin").type()));
            if (std::filesystem::is_regular_file(job.dir / "cache.bin")) state += job.dir.read("cache.bin");
            for (const char* other : {"mine.txt", "cache.bin.settings", "null"}) {
                const auto type = std::filesystem::symlink_status(job.dir / other).type();
                state += other + std::to_string(static_cast<int>(type));
                if (type == std::filesystem::file_type::regular) state += job.dir.read(other);
            }
            return state;
        };
        const std::string before = snapshot();
        const ProcessResult run = job.run();
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
            // The reason varies from case to case, but the consequence is always worded the same.
            EXPECT_NE(run.err.find("; the candidate list is generated and the file left as it is\n"),
                      std::string::npos);
        }
        EXPECT_EQ(snapshot(), before) << "the file stays as it was";
        // The job prints this timer line when it saves a list, as the next test shows, so its
        // absence means that no list was saved, whether the cache was used or refused.
        EXPECT_EQ(run.out.find("TIMER: serialize_vector_32bit: "), std::string::npos) << "nothing is written";
        EXPECT_EQ(job.dir.read("a1.txt").substr(0, 8), kPlanted);
    }
}

// A job with a cache path where nothing is writes the list and its settings beside it; the next
// job with the same settings reads it, one with other settings leaves it alone.
TEST(CacheFile, NewCacheKeepsItsSettingsBesideIt) {
    if (kSanitized) GTEST_SKIP() << "generation visits all 15^8 codes";
    BadJob job;
    // The 2 percent given here is what the settings file below records as the fraction 0.02.
    job.lines[2] = "2";
    job.dir.write("params.json", R"({"serialize_motifs_path": "cache.bin"})");
    const ProcessResult first = job.run();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("TIMER: serialize_vector_32bit: "), std::string::npos);
    EXPECT_EQ(job.dir.read("cache.bin.settings"),
              "octamotif candidate cache settings\nstrands both\nbackground neutral\nmax-random-presence 0.02\n");
    // Kept from after the first run, to show at the end that neither the job that read the cache
    // nor the one that refused it changed a byte.
    const std::string cache = job.dir.read("cache.bin");
    const ProcessResult again = job.run();
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out.find("TIMER: serialize_vector_32bit: "), std::string::npos) << "read, not made again";
    // Turns the same job into a forward-strand one; run() writes init.ini anew while cache.bin and
    // its settings stay from the first run.
    job.lines[0] = "0";
    const ProcessResult forward = job.run();
    EXPECT_NE(forward.err.find("was made with strands both, background neutral, maximum presence by chance 2%, and "
                               "this job has strands forward"),
              std::string::npos)
        << forward.err;
    EXPECT_EQ(job.dir.read("cache.bin"), cache);
    EXPECT_EQ(job.dir.read("a1.txt").substr(0, 8), kPlanted);
}

// With an address-space limit the job ends with what did not fit and its size, not a bare
// "std::bad_alloc".
TEST(OutOfMemory, JobSaysWhatDidNotFit) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    struct Case {
        const char* name;
        std::function<void(BadJob&)> setup;
        uint64_t limit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"candidate list",
         [](BadJob& job) {
             // A motif and its reverse complement count once. Of the 15^8 = 2562890625 codes, 15^4
             // = 50625 are their own reverse complement, which leaves (2562890625 + 50625) / 2 =
             // 1281470625 candidates. At 4 bytes each they need 5125882500 bytes, far above the 1
             // GiB limit.
             job.lines[2] = "100";  // every canonical code is a candidate: about 4.9 GiB
             job.lines[1] = "0";    // no score filter: the whole list is held
             // Drops the path to given.bin, so that the list is generated and not read from the
             // small file.
             job.dir.write("params.json", "{}");
         },
         uint64_t{1} << 30,
         "Not enough memory for the candidate list of 1281470625 motifs: 5125882500 bytes (about 4889 MiB) could not "
         "be allocated"},
        {"prepared window data", positive(ten_million_nucleotides()), uint64_t{200} << 20,
         "Not enough memory for the prepared window data of 1 sequences (19999986 windows): 319999776 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadJob job;
        c.setup(job);
        const ProcessResult run = job.run(c.limit);
        ASSERT_TRUE(run.exited) << run.err;
        EXPECT_EQ(run.status, 1);
        // rfind with position 0 can match just at the start, so nothing, not even a warning, may
        // come before the message.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        // The first newline has to be the last character, so the message is the whole output.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
}

// A link planted at a results file of the classic mode is never written through: a.txt and a1.txt
// become regular files holding the results, and the iteration log is not appended through a link
// at _results.txt (one warning says so).
TEST(ResultsFiles, LinksAtTheirNamesAreNotWrittenThrough) {
    struct Case {
        const char* name;
        bool results_file;  // rewritten whole; otherwise the appended iteration log
    };
    const std::vector<Case> cases = {{"a.txt", true}, {"a1.txt", true}, {"_results.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BadJob job;
        job.dir.write("victim.txt", "victim\n");
        // The link is in place before the job starts, and its relative target is the victim file
        // beside it.
        std::filesystem::create_symlink("victim.txt", job.dir / c.name);
        const ProcessResult run = job.run();
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(job.dir.read("victim.txt"), "victim\n");
        if (c.results_file) {
            // A rename over a name replaces the link itself and leaves its target alone, so the
            // results end up in a regular file and no warning is due.
            EXPECT_FALSE(std::filesystem::is_symlink(job.dir / c.name));
            EXPECT_EQ(job.dir.read(c.name).substr(0, 8), kPlanted);
            EXPECT_EQ(run.err, "");
        } else {
            // Appending has to open the existing name, which would follow the link. The job
            // therefore leaves the link as it is and gives up the log, and the exact comparison
            // makes that one warning the whole of standard error.
            EXPECT_TRUE(std::filesystem::is_symlink(job.dir / c.name));
            EXPECT_EQ(run.err,
                      "Warning: iteration log not saved: _results.txt is a symbolic link, which the job does not "
                      "write through\n");
        }
    }
}
