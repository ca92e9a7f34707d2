// Fuzz harness support: the readers take file names, so each input is written to one scratch
// file per process (in memory when possible), which is removed at exit. Standard output is silenced for speed.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace octamotif::fuzzing {

class ScratchFile {
public:
    ScratchFile() {
        // A memory-backed folder when there is one: a disk write per input would dominate the run.
        const char* dir = std::getenv("TMPDIR");
        const std::string folder = dir && *dir ? dir : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = folder + "/octamotif-fuzz-" + std::to_string(getpid());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    // Replaces the file's content with the input and returns its path.
    const std::string& hold(const uint8_t* data, size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) std::abort();
        if (size && std::fwrite(data, 1, size, file) != size) std::abort();
        std::fclose(file);
        return path_;
    }

private:
    std::string path_;
};

inline ScratchFile& scratch() {
    static ScratchFile file;
    return file;
}

inline void silence_stdout() { std::cout.setstate(std::ios::badbit); }

}  // namespace octamotif::fuzzing
