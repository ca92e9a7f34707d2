// Test support for whole jobs: job directories, seeded planted sets and candidate samples,
// and a plain brute-force occurrence count over sequence texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace octamotif::testing {

using ProcessResult = testing_util::RunResult;

// A fresh temporary directory, removed with the object, with whole-file helpers.
class ScratchDir : public testing_util::TempDir {
public:
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;
    std::string read(const std::string& name) const { return testing_util::read_file(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path() / name); }
};

// Runs the octamotif binary with dir as working directory.
inline ProcessResult run_binary(const ScratchDir& dir, uint64_t address_space_bytes = 0) {
    return testing_util::run_in(OCTAMOTIF_BINARY, dir, address_space_bytes);
}

// Changes the working directory for the scope of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();

private:
    std::filesystem::path previous_;
};

// 18 init.ini lines from the values given, in order.
std::string ini_text(const std::vector<std::string>& lines);

// Sequences that contain an occurrence of motif among windows matching no motif of excluded;
// with whole_sequences, sequences holding any window that matches an excluded motif drop out.
uint32_t brute_force_count(const std::vector<std::string>& sequences, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded, bool whole_sequences);

std::string fasta_text(const std::vector<std::string>& sequences);

}  // namespace octamotif::testing

namespace octamotif::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;  // jobs that visit all 15^8 codes are skipped here
#else
inline constexpr bool kSanitized = false;
#endif

// Seeded random sequences with a degenerate motif (IUPAC text) planted on either strand in
// about `share` of them.
std::vector<std::string> planted_set(uint32_t seed, size_t count, size_t length, const std::string& motif,
                                     double share);

// Seeded sample of full codes, sorted ascending without duplicates, with `extra` added.
std::vector<uint32_t> sample_candidates(uint32_t seed, size_t count, const std::vector<uint32_t>& extra);

}  // namespace octamotif::testing
