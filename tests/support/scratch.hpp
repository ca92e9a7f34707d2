// Test support: a scratch directory removed with its object, whole-file reads and writes, a
// runner that starts a program in a directory and collects its output, and a scoped working
// directory. Starts no threads (the runner forks one child and waits for it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace octamotif::test_support {

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);

// A fresh temporary directory, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& text, bool executable = false) const;
    std::string read(const std::string& name) const { return read_file(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status when exited
    std::string out;
    std::string err;
};

// Runs program with the given arguments and dir as working directory; stdout and stderr are
// captured (stderr goes to stderr_fd instead when one is given). A non-zero
// address_space_bytes limits the child's address space (RLIMIT_AS); a non-zero file_size_bytes
// limits the size of the files it writes (RLIMIT_FSIZE: a longer write fails with EFBIG).
ProcessResult run_in(const std::string& program, const ScratchDir& dir, const std::vector<std::string>& args,
                     int stderr_fd = -1, uint64_t address_space_bytes = 0, uint64_t file_size_bytes = 0);
// No arguments.
ProcessResult run_in(const std::string& program, const ScratchDir& dir);
// No arguments, with the child's address space limited to address_space_bytes.
ProcessResult run_in(const std::string& program, const ScratchDir& dir, uint64_t address_space_bytes);

// Runs the octamotif binary, without arguments, with dir as working directory.
ProcessResult run_binary(const ScratchDir& dir, uint64_t address_space_bytes = 0);

// Changes the working directory for the scope of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace octamotif::test_support
