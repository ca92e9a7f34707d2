// Vector files: one array of 32-bit unsigned integers stored exactly as it lies in memory
// (little-endian, no header), used to cache the candidate list between runs. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace octamotif {

// Replaces the file's content with the array; failures are silent. Prints a "TIMER: " line.
void serialize_vector_32bit(const std::vector<uint32_t>& values, const char* path);
// Replaces the array with the file's whole 4-byte elements (a trailing 1-3 bytes are not read).
void deserialize_vector_32bit(std::vector<uint32_t>& values, const char* path);
// True when the path can be opened for reading.
bool file_exists(const std::string& path);

}  // namespace octamotif
