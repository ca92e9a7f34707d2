// Vector files: one array of 32-bit unsigned integers stored exactly as it lies in memory
// (little-endian, no header), used to cache the candidate list between runs. No threads.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"

namespace octamotif {

// Replaces the file's content with the array through a temporary file renamed over it, so the
// file is never left half written; failures are silent. Prints a "TIMER: " line on `console`.
// With Existing::keep the file is written only where nothing is.
void write_candidate_cache(const std::vector<uint32_t>& values, const char* path, std::ostream& console = std::cout,
                           AtomicFile::Existing existing = AtomicFile::Existing::replace);
// Replaces the array with the file's whole 4-byte elements (a trailing 1-3 bytes are not read).
void read_candidate_cache(std::vector<uint32_t>& values, const char* path);
// What makes a list of motif codes unfit as a candidate list, empty when it is fit: every code
// must be a full code (no empty 4-bit position) and the codes ascending without duplicates.
std::string motif_code_list_fault(const std::vector<uint32_t>& codes);
// Reads a candidate cache file into codes and checks it: a regular file, its size a multiple of 4,
// and motif_code_list_fault. Returns what is wrong (codes then empty), or empty text when the file
// is fit; an empty file is fit and gives an empty list.
std::string load_motif_code_file(std::vector<uint32_t>& codes, const std::string& path);
// The same check as load_motif_code_file, reading the file a chunk at a time without keeping it.
std::string check_motif_code_file(const std::string& path);

}  // namespace octamotif
