// The candidate cache file: its bytes on disk, its round trip, and the check of a file against
// what a list must be.
#include <gtest/gtest.h>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_exists.hpp"
#include "base/timer.hpp"
#include "candidates/candidate_cache.hpp"
#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "input/fasta_reader.hpp"
#include "report/send_to_server.hpp"
#include "support/job_text.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch.hpp"
#include "support/sets.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

namespace {

// Writes the cache file, checking its timer line.
void write_vector(const std::vector<uint32_t>& values, const std::string& path) {
    // The write prints a timer line whatever happens to the file, so the output is captured here
    // and checked once for all callers.
    testing::internal::CaptureStdout();
    write_candidate_cache(values, path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_timer_line(out, "serialize_vector_32bit: ")) << out;
}

}  // namespace

TEST(VectorFile, BytesOnDisk) {
    struct Case {
        std::vector<uint32_t> values;
        std::string bytes;
    };
    // The explicit lengths matter because the strings contain zero bytes, at which a plain literal
    // would end. Elements are stored lowest byte first, so 0xA1B2C3D4 becomes D4 C3 B2 A1.
    const std::vector<Case> cases = {
        {{1, 2}, std::string("\x01\0\0\0\x02\0\0\0", 8)},
        {{}, ""},
        {{0xA1B2C3D4u}, std::string("\xD4\xC3\xB2\xA1", 4)},
    };
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.size());
        // Longer leftover content shows that writing truncates the file. Without that, the empty
        // case would still read back old bytes.
        write_file(path, "old content that is longer than any case");
        write_vector(c.values, path);
        EXPECT_EQ(read_file(path), c.bytes);
        // The sevens must be replaced, not appended to, and an empty file must leave the vector
        // empty.
        std::vector<uint32_t> back = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        read_candidate_cache(back, path.c_str());
        EXPECT_EQ(back, c.values);
    }
}

TEST(VectorFile, WholeElementsOnly) {
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    // Ten bytes are two whole elements and a tail of two bytes. This reader drops the tail, while
    // load_motif_code_file refuses a file of that size.
    write_file(path, std::string("\x01\0\0\0\x02\0\0\0\xFF\xFF", 10));
    std::vector<uint32_t> values;
    testing::internal::CaptureStdout();
    read_candidate_cache(values, path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the reader's timer is silent";
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2}));
}

TEST(VectorFile, RoundTripOfALargeArray) {
    ScratchDir dir;
    const std::string path = dir.file("v.bin");
    std::vector<uint32_t> values(100000);
    // The unsigned product wraps modulo 2^32, and since the factor is odd, different indices give
    // different values.
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
    write_vector(values, path);
    EXPECT_EQ(std::filesystem::file_size(path), 400000u);
    std::vector<uint32_t> back;
    read_candidate_cache(back, path.c_str());
    EXPECT_EQ(back, values);
}

TEST(VectorFile, UnwritablePathIsSilent) {
    ScratchDir dir;
    // The parent directory is not created, so the file cannot be opened. The call must neither
    // throw nor leave a file.
    const std::string path = dir.file("missing-dir/v.bin");
    write_vector({1, 2, 3}, path);  // the timer line is still written
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(VectorFile, FileExists) {
    ScratchDir dir;
    write_file(dir.file("empty"), "");
    struct Case {
        std::string path;
        bool exists;
    };
    const std::vector<Case> cases = {{"", false}, {dir.file("missing"), false}, {dir.file("empty"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_exists(c.path), c.exists);
    }
}

TEST(CacheFile, CheckTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string fault;  // empty: fit
        size_t codes;
    };
    // Packs codes lowest byte first, as the cache file stores them: 0x11111110 becomes 10 11 11
    // 11.
    const auto le = [](std::vector<uint32_t> codes) {
        std::string bytes;
        for (const uint32_t c : codes)
            for (int b = 0; b < 4; ++b) bytes += static_cast<char>((c >> (8 * b)) & 0xFF);
        return bytes;
    };
    // Position 1 is the highest four bits of a code and position 8 the lowest. Code 5 therefore
    // has an empty position 1, and 0x11111110 an empty position 8. Equal neighbours have their own
    // message, apart from descending ones.
    const std::vector<Case> cases = {
        {"empty file", "", "", 0},
        {"sorted full codes", le({0x11111111, 0x1111111F, 0xFFFFFFFF}), "", 3},
        {"ten bytes", le({0x11111111, 0x22222222}) + "xy", "has a size of 10 bytes, which is not a multiple of 4", 0},
        {"code 0", le({0}), "code 0x00000000 at element 0 has an empty position 1, so it is no motif", 0},
        {"code 5", le({0x11111111, 5}), "code 0x00000005 at element 1 has an empty position 1, so it is no motif", 0},
        {"empty last position", le({0x11111110}), "code 0x11111110 at element 0 has an empty position 8", 0},
        {"unsorted", le({0xFFFFFFFF, 0x11111111}),
         "code 0x11111111 at element 1 is below the one before it (0xFFFFFFFF), the codes must be ascending without "
         "duplicates",
         0},
        {"duplicate", le({0x11111111, 0x11111111}),
         "code 0x11111111 at element 1 repeats the one before it, the codes must be ascending without duplicates", 0},
        {"codes that are no candidates: 0, 5, 0xFFFFFFFF", le({0, 5, 0xFFFFFFFF}),
         "code 0x00000000 at element 0 has an empty", 0},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("cache.bin", c.bytes);
        // The 42 must be gone afterwards in both outcomes. On a fault the list ends empty even
        // when earlier elements were fine, as with 0x11111111 followed by 5.
        std::vector<uint32_t> codes{42};
        const std::string fault = load_motif_code_file(codes, dir.file("cache.bin"));
        if (c.fault.empty()) {
            EXPECT_EQ(fault, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Some cases give just the beginning of the message.
            EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
        }
        EXPECT_EQ(codes.size(), c.codes);
    }
    // Paths that cannot be loaded are reported through the returned text as well, and a directory
    // is told apart from a missing file.
    std::filesystem::create_directory(dir / "folder");
    std::vector<uint32_t> codes;
    EXPECT_EQ(load_motif_code_file(codes, dir.file("folder")), "is not a regular file");
    EXPECT_EQ(load_motif_code_file(codes, dir.file("missing")), "cannot be read");
}
