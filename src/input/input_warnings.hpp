// What the options mode warns about in a FASTA set before it runs: names that more than one
// record has, empty records and records shorter than a motif. One line per kind, naming the file
// and the number of records. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input/fasta_reader.hpp"

namespace octamotif {

// The warning lines for `file` (as the user named it), in a fixed order; none for a clean set.
// empty_records: headers without a sequence (read_fasta_records counts them).
std::vector<std::string> input_warnings(const std::string& file, const std::vector<FastaRecord>& records,
                                        size_t empty_records);

}  // namespace octamotif
