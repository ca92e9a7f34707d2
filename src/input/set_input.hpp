// Where a job's sequence sets come from and how their letters are read, as the job file records
// it: FASTA files (plain, gzip or bgzip), or peak files read as windows of an indexed genome; and
// which letters are left out of the search. Reads one set by these settings. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "input/fasta_reader.hpp"
#include "input/genome_windows.hpp"
#include "input/sequence_letters.hpp"

namespace octamotif {

inline constexpr int64_t kDefaultWidth = 200;  // window width around a peak's summit

// Without any of its job-file keys, the classic input: FASTA files of A, C, G and T only.
struct InputSettings {
    std::string genome;             // genome FASTA the peak files refer to
    bool positive_peaks = false;    // the positive file (init.ini line 5) is a peak file
    bool control_peaks = false;     // the contrast file (init.ini line 12) is a peak file
    int64_t width = kDefaultWidth;  // 0: each peak as it is
    LetterRules letters;
};

// The settings of the job file's keys "genome", "width", "positive_peaks", "control_peaks",
// "iupac_letters" and "mask_lowercase" (each optional). A value of the wrong type raises the
// JSON library's type error; a negative width or a peak file without a genome std::invalid_argument.
InputSettings read_input_settings(const nlohmann::json& job);
// The keys that give these settings back, to be merged into a job file; none for the classic input.
void write_input_settings(const InputSettings& settings, nlohmann::json& job);

// One set as read.
struct SetInput {
    std::vector<FastaRecord> records;
    std::vector<GenomeWindow> windows;  // the window of each record for a peak file; empty for FASTA
    UncountedLetters uncounted;         // letters left out of the search
    size_t empty_records = 0;           // FASTA headers without a sequence, left out
    PeakSequences peaks;                // counts of a peak file (its records moved to records)
    std::string index_note;             // where the genome's index came from
};

// The set of file (a peak file when peaks is set). Throws std::invalid_argument with the
// reader's one-line message.
SetInput read_set(const std::string& file, bool peaks, const InputSettings& settings);
// Just the sequences of the set, in file order.
std::vector<std::string> read_set_texts(const std::string& file, bool peaks, const InputSettings& settings);

}  // namespace octamotif
