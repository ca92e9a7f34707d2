/*
 * Builds the warning lines for one FASTA set from its records and a count of empty headers. A
 * first pass counts the names, a second finds the records sharing one, and a third finds sequences
 * too short to hold a motif. Nothing is changed or refused here.
 */
#include "input/input_warnings.hpp"

#include <unordered_map>

#include "codes/conversions.hpp"

namespace octamotif {

namespace {

// How many records have each non-empty name (unnamed records are numbered by the sites table).
std::unordered_map<std::string, size_t> name_counts(const std::vector<FastaRecord>& records) {
    std::unordered_map<std::string, size_t> counts;
    for (const FastaRecord& record : records)
        if (!record.name.empty()) ++counts[record.name];
    return counts;
}

std::string records_text(size_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

}  // namespace

std::vector<std::string> input_warnings(const std::string& file, const std::vector<FastaRecord>& records,
                                        size_t empty_records) {
    std::vector<std::string> lines;
    const std::string prefix = "Warning: " + file + ": ";
    const auto counts = name_counts(records);
    // Counts records, not distinct names: names a, a, b give 2, with 'a' as the first.
    size_t shared = 0;
    std::string first_shared;
    for (const FastaRecord& record : records) {
        // Unnamed records are absent from counts, so they must be skipped before at(), which would
        // throw for them.
        if (record.name.empty() || counts.at(record.name) < 2) continue;
        if (first_shared.empty()) first_shared = record.name;
        ++shared;
    }
    if (shared > 0)
        lines.push_back(prefix + records_text(shared) + " share a name with another record (first: '" + first_shared +
                        "'); sites.tsv tells them apart by the sequence number");
    // This number comes from the caller because such headers have no entry in records.
    if (empty_records > 0)
        lines.push_back(prefix + records_text(empty_records) + " without a sequence (a header alone), left out");
    size_t short_records = 0;
    for (const FastaRecord& record : records)
        if (record.sequence.size() < kMotifLength) ++short_records;
    if (short_records > 0)
        lines.push_back(prefix + records_text(short_records) + " shorter than " + std::to_string(kMotifLength) +
                        " nt, left out of the counts and the set size");
    return lines;
}

}  // namespace octamotif
