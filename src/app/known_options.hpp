// Options both the job and `octamotif compare` take for the known-motif comparison (--known,
// --min-overlap, --dist) and the job's --formats, checked with messages that name the option,
// the value and what is allowed.
#pragma once

#include <string>
#include <vector>

#include "motifs/known_collection.hpp"
#include "motifs/motif_comparison.hpp"
#include "motifs/motif_file.hpp"

namespace octamotif {

struct KnownOptions {
    KnownSource source;  // default: the whole shipped collection
    ComparisonSettings settings;
};

// Applies one of the three options when name is one of them; false otherwise. Throws UsageError.
bool apply_known_option(KnownOptions& options, const std::string& name, const std::string& value);
// "meme,jaspar,transfac,homer" in any order and number; throws UsageError.
std::vector<MotifFormat> parse_formats(const std::string& option, const std::string& value);
// The help lines of the three options.
std::string known_options_help();

}  // namespace octamotif
