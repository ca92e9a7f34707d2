// The candidate cache file: whether a job reads it, writes it or leaves it alone, and the
// settings file kept beside it that names the settings the list was made with. A file that is
// not a cache of this job's settings is never overwritten. No threads.
#pragma once

#include <cstdint>
#include <string>

namespace octamotif {

// The settings a candidate list depends on.
struct CacheSettings {
    bool complementary = true;
    bool real_frequencies = false;
    int32_t markov_order = 0;
    double max_random_presence = 0.0;  // fraction
};

// "strands both, background nucleotide frequencies, maximum presence by chance 30%"
std::string describe_cache_settings(const CacheSettings& settings);
// The settings file beside a cache: the cache's path with ".settings" appended.
std::string cache_settings_path(const std::string& cache_path);

struct CachePlan {
    enum class Use {
        none,   // generate the list, leave the file alone
        read,   // read the list from the file (an empty file gives an empty list)
        write,  // generate the list and save it as a new file
    };
    Use use = Use::none;
    // Why the file is left alone, as a warning line; empty when there is nothing to say.
    std::string warning;
    // For a cache made with other settings: both settings, as describe_cache_settings gives them.
    std::string made_with, wanted;
    bool settings_unknown = false;  // a cache without a settings file beside it (read as it is)
};

// What to do with the cache file at path for a job with the given settings:
// - nothing there: write it (and its settings file);
// - a link, a folder, a device, a FIFO, a file that is no candidate list: leave it alone, warn;
// - a candidate list whose settings file names other settings: leave it alone, warn;
// - a candidate list with the same settings, or without a settings file: read it.
CachePlan plan_cache(const std::string& path, const CacheSettings& settings);

// Writes the settings file of a cache that is being written; a settings file that is not one
// (its first line is not ours) is left alone. Returns the error text, empty on success.
std::string save_cache_settings(const std::string& cache_path, const CacheSettings& settings);

// Whether path is a FIFO (reading or writing one would wait for another process).
bool is_fifo(const std::string& path);

}  // namespace octamotif
