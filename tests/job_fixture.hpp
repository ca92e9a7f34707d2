// Test support for whole jobs: a scratch working directory, job files, running the built
// binary there, and a plain brute-force occurrence count over sequence texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace octamotif::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// A fresh temporary directory, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Runs the octamotif binary with dir as working directory.
ProcessResult run_binary(const ScratchDir& dir);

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
