/*
 * Writes an array of 32-bit values to a file as raw bytes and reads it back, taking the element
 * count from the file size, as no length is stored.
 */
#include "report/serialize_vector.hpp"

#include <fstream>

#include "report/timer.hpp"

namespace octamotif {

void serialize_vector_32bit(const std::vector<uint32_t>& values, const char* path) {
    Timer timer("serialize_vector_32bit", false);
    // Truncation matters: a shorter array must not leave the tail of a longer one, which would be
    // read back as elements.
    std::ofstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) return;  // persistence failures change nothing in the run
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(uint32_t)));
}

void deserialize_vector_32bit(std::vector<uint32_t>& values, const char* path) {
    Timer timer("deserialize_vector_32bit", true);
    std::streamoff size = 0;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in.is_open()) {  // removed since the existence test: read as an empty file
            values.clear();
            return;
        }
        // The stream was opened at its end, so the position is the size in bytes; a failed query
        // (-1) counts as empty.
        size = in.tellg();
        if (size < 0) size = 0;
    }
    // Integer division drops a partial element: 10 bytes give 2 values.
    const size_t count = static_cast<size_t>(size) / sizeof(uint32_t);
    values.resize(count);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return;
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(uint32_t)));
}

bool file_exists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

}  // namespace octamotif
