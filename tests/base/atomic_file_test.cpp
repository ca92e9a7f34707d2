// Whole-file replacement: the atomic writer on its own, and jobs killed at random moments that
// must leave every results and cache file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "base/atomic_file.hpp"
#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Names in the folder other than the ones given: temporary files left behind.
std::vector<std::string> other_names(const ScratchDir& dir, const std::vector<std::string>& known) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(AtomicFile, CommitReplacesAndDiscardKeepsTheOldFile) {
    struct Case {
        const char* name;
        bool old_file;
        bool commit;
        std::string expected;  // content afterwards; "-" for no file
    };
    const std::vector<Case> cases = {
        {"new file, committed", false, true, "new\ncontent\n"},
        {"new file, dropped", false, false, "-"},
        {"old file, committed", true, true, "new\ncontent\n"},
        {"old file, dropped", true, false, "old content, longer than the new one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.old_file) dir.write("a.txt", "old content, longer than the new one\n");
        {
            AtomicFile file(dir.file("a.txt"));
            ASSERT_TRUE(file.ok()) << file.error();
            EXPECT_TRUE(file.write("new\n"));
            EXPECT_TRUE(file.write(std::string("content\n")));
            EXPECT_EQ(other_names(dir, {"a.txt"}).size(), 1u) << "the temporary file lies next to the target";
            if (c.old_file) {
                EXPECT_EQ(dir.read("a.txt"), "old content, longer than the new one\n")
                    << "the target is untouched until the commit";
            }
            if (c.commit) {
                EXPECT_TRUE(file.commit()) << file.error();
            }
        }
        if (c.expected == "-")
            EXPECT_FALSE(dir.exists("a.txt"));
        else
            EXPECT_EQ(dir.read("a.txt"), c.expected);
        EXPECT_TRUE(other_names(dir, {"a.txt"}).empty()) << "no temporary file is left";
    }
}

TEST(AtomicFile, FailuresLeaveTheTargetAndSayWhy) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* name;
        std::string path;
        std::string error_has;
    };
    const std::vector<Case> cases = {
        {"missing folder", dir.file("missing/a.txt"), "cannot create a temporary file"},
        {"target is a folder", dir.file("folder"), "renaming the temporary file over it failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtomicFile file(c.path);
        file.write("text");
        EXPECT_FALSE(file.commit());
        EXPECT_NE(file.error().find("Cannot write " + c.path + ": " + c.error_has), std::string::npos) << file.error();
        EXPECT_EQ(file.error().find('\n'), std::string::npos);
        EXPECT_EQ(replace_file(c.path, "text").empty(), false);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(other_names(dir, {"folder"}).empty());
}

TEST(AtomicFile, KeepsTheModeOfTheFileItReplaces) {
    ScratchDir dir;
    dir.write("old.txt", "x");
    chmod(dir.file("old.txt").c_str(), 0640);
    ASSERT_EQ(replace_file(dir.file("old.txt"), "y"), "");
    ASSERT_EQ(replace_file(dir.file("new.txt"), "y"), "");
    struct stat old_info {
    }, new_info{};
    stat(dir.file("old.txt").c_str(), &old_info);
    stat(dir.file("new.txt").c_str(), &new_info);
    EXPECT_EQ(old_info.st_mode & 0777, 0640u);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(new_info.st_mode & 0777, 0666u & ~mask) << "a new file gets the usual mode, not the private one";
}

// Nothing is written through a link: a link at the target (planted, or dangling) is replaced by
// the new file and what it points to stays as it was. With Existing::keep only an absent target is
// written.
TEST(AtomicFile, NeverWritesThroughALinkAndKeepsWhatItMustNotReplace) {
    using Existing = AtomicFile::Existing;
    struct Case {
        const char* name;
        std::string link_target;  // a link at the target pointing here; empty: no link
        bool old_file;            // a regular file at the target
        Existing existing;
        bool written;
    };
    const std::vector<Case> cases = {
        {"link to a file", "store/victim.txt", false, Existing::replace, true},
        {"dangling link", "store/absent.txt", false, Existing::replace, true},
        {"absent, keep", "", false, Existing::keep, true},
        {"file, keep", "", true, Existing::keep, false},
        {"link, keep", "store/victim.txt", false, Existing::keep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::filesystem::create_directory(dir / "store");
        dir.write("store/victim.txt", "victim\n");
        if (!c.link_target.empty()) std::filesystem::create_symlink(c.link_target, dir / "a.txt");
        if (c.old_file) dir.write("a.txt", "old\n");
        const std::string error = replace_file(dir.file("a.txt"), "new\n", c.existing);
        EXPECT_EQ(error.empty(), c.written) << error;
        EXPECT_EQ(dir.read("store/victim.txt"), "victim\n");
        EXPECT_FALSE(dir.exists("store/absent.txt"));
        if (c.written) {
            EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.txt"));
            EXPECT_EQ(dir.read("a.txt"), "new\n");
        } else {
            EXPECT_NE(error.find("something else is there now"), std::string::npos) << error;
            EXPECT_EQ(std::filesystem::is_symlink(dir / "a.txt"), !c.link_target.empty());
        }
        EXPECT_TRUE(other_names(dir, {"a.txt", "store"}).empty()) << "no temporary file is left";
    }
}

// Jobs killed with SIGKILL at random moments (fixed seed) leave a.txt, a1.txt and the cache file
// either absent or whole: every line complete with four fields, and a cache that passes the check.
// A job that starts from a given list is killed only once it has written its first results (a
// short random while later, as it keeps rewriting them), so that it is always caught among its
// results files however loaded the machine is; a job that writes the cache is killed at a random
// moment of its run.
TEST(AtomicFile, KilledJobsLeaveWholeFiles) {
    if (kSanitized) GTEST_SKIP() << "the cache variant generates all 15^8 codes";
    const uint32_t seed = 20261216;
    std::mt19937 rng(seed);
    ScratchDir dir;
    const auto sequences = planted_set(5, 60, 120, "TGCRTCAW", 0.5);
    dir.write("positive.fa", fasta_text(sequences));
    // Many found motifs, so the results files are rewritten again and again.
    IniSettings settings;
    settings.min_score = 1;
    settings.max_random_presence = 3;
    settings.positive_file = "positive.fa";
    settings.results_file = "a.txt";
    dir.write("init.ini", write_init_ini(settings));
    write_candidate_cache(sample_candidates(seed, 20000, {string_to_code("TGCRTCAW")}), dir.file("given.bin").c_str());
    const auto line_is_whole = [](const std::string& line) {
        return std::count(line.begin(), line.end(), '\t') == 3 && line.size() > 8;
    };
    int killed = 0, with_results = 0;
    for (int round = 0; round < 12; ++round) {
        // Every third job generates its list and writes the cache; the others start from a given
        // list and reach their results files at once.
        const bool with_cache = round % 3 == 0;
        for (const char* name : {"cache.bin", "a.txt", "a1.txt"}) std::filesystem::remove(dir / name);
        dir.write("params.json",
                  R"({"serialize_motifs_path": ")" + std::string(with_cache ? "cache.bin" : "given.bin") + "\"}");
        const int delay_ms = static_cast<int>(with_cache ? rng() % 3000 : rng() % 100);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", kill " +
                     std::to_string(delay_ms) + " ms after " + (with_cache ? "the start" : "the first results"));
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(OCTAMOTIF_BINARY, OCTAMOTIF_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        bool ended = false;  // the job ended before it was killed
        if (!with_cache) {
            // The results files are written whole (renamed into place): a.txt there is the first results.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!dir.exists("a.txt") && !ended && std::chrono::steady_clock::now() < deadline) {
                ended = waitpid(child, &status, WNOHANG) == child;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_TRUE(dir.exists("a.txt")) << "the job wrote no results in five minutes, or ended without them";
        }
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        if (WIFSIGNALED(status)) ++killed;

        for (const char* name : {"a.txt", "a1.txt"}) {
            if (!dir.exists(name)) continue;
            const std::string text = dir.read(name);
            with_results += !text.empty();
            ASSERT_TRUE(text.empty() || text.back() == '\n') << name << " ends mid-line";
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) ASSERT_TRUE(line_is_whole(line)) << name << ": " << line;
        }
        if (with_cache && dir.exists("cache.bin")) {
            std::vector<uint32_t> codes;
            EXPECT_EQ(load_motif_code_file(codes, dir.file("cache.bin")), "");
            EXPECT_FALSE(codes.empty());
        }
    }
    EXPECT_GT(killed, 0) << "every job ended before it was killed; the test proves nothing";
    EXPECT_GT(with_results, 0) << "no job lived long enough to write results";
}
