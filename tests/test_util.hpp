// Test helpers: a scratch directory removed at the end of the test, whole-file reads and
// writes, and a runner that starts a program in a directory and collects its output.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace octamotif::testing_util {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "octamotif-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunResult {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status when exited
    std::string out;
    std::string err;
};

// Runs program with the given arguments and dir as working directory; stdout and stderr are
// captured (stderr goes to a terminal instead when stderr_fd is given). A non-zero
// address_space_bytes limits the child's address space (RLIMIT_AS).
inline RunResult run_in(const std::string& program, const TempDir& dir, const std::vector<std::string>& args,
                        int stderr_fd = -1, uint64_t address_space_bytes = 0) {
    const std::string out_path = dir.file(".stdout"), err_path = dir.file(".stderr");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = stderr_fd >= 0 ? stderr_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        if (address_space_bytes) {
            const rlimit limit{address_space_bytes, address_space_bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) return result;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

// Runs program (no arguments) with dir as working directory; stdout and stderr are captured.
inline RunResult run_in(const std::string& program, const TempDir& dir) {
    return run_in(program, dir, std::vector<std::string>{});
}
// No arguments, with the child's address space limited to address_space_bytes.
inline RunResult run_in(const std::string& program, const TempDir& dir, uint64_t address_space_bytes) {
    return run_in(program, dir, std::vector<std::string>{}, -1, address_space_bytes);
}

// The parameter block printed for a record of defaults.
inline const std::string kDefaultBlock =
    "1\t\tComplementarity. 0 - forward strand. 1 - forward + reverse strand.\n"
    "100\t\tMinimum motif score\n"
    "30\t\tMaximum presence of motif for random reasons in the positive set of sequences [0-100]\n"
    "0\t\tMinimum presence of motif in a positive set of sequences [0-100]\n"
    "\tFile with positive set of sequences\n"
    "0\t\t0 - neutral frequencies, 1 - real nucleotide frequencies in the set of sequences [0, 1]\n"
    "1\t\tScore type: 0 - chi-squared or 1 - binomial [0, 1]\n"
    "10000000\t\tMaximum number of result motifs. 0 - reveal all significant motifs [0, ]\n"
    "0\t\tMarkov chain order (0-Bernulli, 1-dinucleotide, 2-trinucleotide), when using real nucleotide "
    "frequencies [0-3]\n"
    "0\t\t[deprecated]\n"
    "0\t\tMinimum % of remaining sequences. First run - exclude sequences if motif found. 0 - disable. [0, 100]\n"
    "\tFile with contrast set of sequences\n"
    "0\t\tMaximum score in a contrast set of sequences\n"
    "0\t\t[deprecated]\n"
    "0\t\tOutput results with Bonferroni correction [0, 1]\n"
    "\t\tResults file\n"
    "1\t\tWrite integer results. 0 - real values, 1 - integer [0, 1]\n"
    "0\t\tSkip motifs that coincide with the previous ones with a shift [0, 1]\n"
    "\n";

}  // namespace octamotif::testing_util
