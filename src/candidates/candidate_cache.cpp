/*
 * Keeps candidate lists as bare 32-bit codes in the machine's byte order, with no header.
 * read_candidate_cache takes the bytes as they are, while check_motif_code_file and
 * load_motif_code_file first require a regular file of whole codes and then test the codes. Both
 * end in code_run_fault, which works on a run of codes, so a file can be checked in pieces or as a
 * loaded list. A returned fault reads on from the file's name, and an empty one means the list is
 * fit.
 */
#include "candidates/candidate_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/large_buffer.hpp"
#include "base/timer.hpp"

namespace octamotif {

void write_candidate_cache(const std::vector<uint32_t>& values, const char* path, std::ostream& console,
                           AtomicFile::Existing existing) {
    // Declared before the file object, so it is destroyed last and its time covers the write, the
    // commit and the cleanup.
    Timer timer("serialize_vector_32bit", false, &console);
    // Persistence failures change nothing in the run; a failed write leaves the old file whole.
    AtomicFile out(path, existing);
    out.write(values.data(), values.size() * sizeof(uint32_t));
    out.commit();
}

void read_candidate_cache(std::vector<uint32_t>& values, const char* path) {
    Timer timer("deserialize_vector_32bit", true);
    std::streamoff size = 0;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in.is_open()) {  // removed since the existence test: read as an empty file
            values.clear();
            return;
        }
        size = in.tellg();
        // tellg gives -1 on failure, which is treated as an empty file.
        if (size < 0) size = 0;
    }
    // The division drops a partial code at the end: 10 bytes give 2 codes.
    const size_t count = static_cast<size_t>(size) / sizeof(uint32_t);
    values.resize(count);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return;
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(uint32_t)));
}

namespace {

constexpr uint32_t kPositionMask = 0xFu;  // one IUPAC position of a motif code
constexpr int kCodePositions = 8;

// Eight digits with leading zeros, one per position, so an empty position shows as a 0.
std::string hex_code(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

}  // namespace

namespace {

// The fault of codes[0 .. n), element numbers counted from `first`, after the code `previous` when
// first is not 0.
std::string code_run_fault(const uint32_t* codes, size_t n, size_t first, uint32_t previous) {
    for (size_t j = 0; j < n; ++j) {
        const uint32_t code = codes[j];
        const size_t i = first + j;
        // Positions count from the highest four bits: 0x10FFFFFF fails at p = 1, where the shift
        // is 24 and the masked value 0, and is reported as position 2.
        for (int p = 0; p < kCodePositions; ++p)
            if (((code >> (4 * (kCodePositions - 1 - p))) & kPositionMask) == 0)
                return "code " + hex_code(code) + " at element " + std::to_string(i) + " has an empty position " +
                       std::to_string(p + 1) + ", so it is no motif";
        // i counts over the whole list, so the first code of a later run is compared with the last
        // one of the run before; only element 0 has no predecessor.
        if (i > 0 && code <= previous)
            return "code " + hex_code(code) + " at element " + std::to_string(i) +
                   (code == previous ? " repeats the one before it"
                                     : " is below the one before it (" + hex_code(previous) + ")") +
                   ", the codes must be ascending without duplicates";
        previous = code;
    }
    return {};
}

// What makes the file unfit before its codes are read: not a regular file, or a size that is not
// a multiple of 4. Sets *bytes to its size.
std::string file_fault(const std::string& path, uint64_t* bytes) {
    struct stat info {};
    // stat follows links, so a link to a regular file passes.
    if (stat(path.c_str(), &info) != 0) return "cannot be read";
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    // Size 0 passes too and stands for an empty list.
    if (info.st_size % sizeof(uint32_t) != 0)
        return "has a size of " + std::to_string(info.st_size) + " bytes, which is not a multiple of 4";
    *bytes = static_cast<uint64_t>(info.st_size);
    return {};
}

}  // namespace

std::string motif_code_list_fault(const std::vector<uint32_t>& codes) {
    // With first at 0 the previous code passed in is never looked at for element 0.
    return code_run_fault(codes.data(), codes.size(), 0, 0);
}

std::string check_motif_code_file(const std::string& path) {
    uint64_t bytes = 0;
    std::string fault = file_fault(path, &bytes);
    if (!fault.empty()) return fault;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return "cannot be opened for reading";
    constexpr size_t kChunk = 1u << 20;  // codes read at a time
    // One 4 MiB buffer serves all rounds, so memory use does not grow with the file.
    std::vector<uint32_t> chunk(kChunk);
    const uint64_t total = bytes / sizeof(uint32_t);
    uint32_t previous = 0;
    // done counts codes, not bytes. A list of 2500000 codes takes three rounds: 1048576, 1048576
    // and 402848.
    for (uint64_t done = 0; done < total;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, total - done));
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n * sizeof(uint32_t)));
        // The file may have shrunk since its size was taken; the rest of the buffer would then
        // hold codes of an earlier round.
        if (in.gcount() != static_cast<std::streamsize>(n * sizeof(uint32_t))) return "could not be read in full";
        fault = code_run_fault(chunk.data(), n, static_cast<size_t>(done), previous);
        if (!fault.empty()) return fault;
        // Carries the order check across the border between two chunks.
        previous = chunk[n - 1];
        done += n;
    }
    return {};
}

std::string load_motif_code_file(std::vector<uint32_t>& codes, const std::string& path) {
    // Emptied first, and again after a later failure, so the caller never gets codes together with
    // a fault.
    codes.clear();
    uint64_t size = 0;
    const std::string unfit = file_fault(path, &size);
    if (!unfit.empty()) return unfit;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return "cannot be opened for reading";
    try {
        codes.resize(static_cast<size_t>(size / sizeof(uint32_t)));
    } catch (const std::bad_alloc&) {  // said with the list's size; a bare bad_alloc names nothing
        // Thrown, not returned, because a returned text stands for a fault of the file.
        throw std::runtime_error(
            out_of_memory_message("the candidate list of " + std::to_string(size / 4) + " motifs in " + path, size));
    }
    in.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(size));
    // After a short read the tail would still be the zeros from resize, so the whole list is
    // dropped.
    if (in.gcount() != static_cast<std::streamsize>(size)) {
        codes.clear();
        return "could not be read in full";
    }
    std::string fault = motif_code_list_fault(codes);
    if (!fault.empty()) codes.clear();
    return fault;
}

}  // namespace octamotif
