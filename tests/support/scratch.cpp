/*
 * Gives tests a directory of their own and runs programs inside it. run_in sends the child's
 * output to files in that directory, waits for the child, reads the files back into the result and
 * removes them.
 */
#include "support/scratch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace octamotif::test_support {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "octamotif-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;  // a directory that cannot be removed must not end the test run
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text, bool executable) const {
    write_file(file(name), text);
    if (executable) fs::permissions(path_ / name, fs::perms::owner_all, fs::perm_options::add);
}

ProcessResult run_in(const std::string& program, const ScratchDir& dir, const std::vector<std::string>& args,
                     int stderr_fd, uint64_t address_space_bytes, uint64_t file_size_bytes) {
    const std::string out_path = dir.file(".stdout"), err_path = dir.file(".stderr");
    // Built before the fork, so the child need not allocate before execv. The pointers refer to
    // program and args, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = stderr_fd >= 0 ? stderr_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child reports a failed setup or a failed execv as status 127. _exit leaves without
        // running the parent's exit handlers or flushing its copied stdio buffers. As chdir comes
        // before execv, a relative program path is looked up from dir.
        if (out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        if (address_space_bytes) {
            const rlimit limit{address_space_bytes, address_space_bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        if (file_size_bytes) {
            const rlimit limit{file_size_bytes, file_size_bytes};
            // An ignored signal stays ignored across execv, so this holds for the started program
            // too.
            signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails instead of ending the process
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    // When the fork or the wait fails, the result keeps its defaults: exited false, status -1.
    if (child < 0 || waitpid(child, &status, 0) < 0) return result;
    result.exited = WIFEXITED(status);
    // A child that calls exit(3) gives true and 3; one ended by a signal gives false and -1.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path);
    // With a stderr_fd no capture file is made here; reading a missing file gives empty text and
    // removing it is no error.
    result.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

ProcessResult run_in(const std::string& program, const ScratchDir& dir) {
    // The vector is spelled out because a bare {} would also fit the uint64_t overload.
    return run_in(program, dir, std::vector<std::string>{});
}

ProcessResult run_in(const std::string& program, const ScratchDir& dir, uint64_t address_space_bytes) {
    return run_in(program, dir, std::vector<std::string>{}, -1, address_space_bytes);
}

ProcessResult run_binary(const ScratchDir& dir, uint64_t address_space_bytes) {
    return run_in(OCTAMOTIF_BINARY, dir, address_space_bytes);
}

// The old directory is saved before the change. It belongs to the whole process, so other threads
// see the change, and nested objects must end in reverse order.
ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() { fs::current_path(previous_); }

}  // namespace octamotif::test_support
