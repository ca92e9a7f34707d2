/*
 * Turns a job's JSON keys into input settings and back, and reads a sequence set by them. Reading
 * the settings also checks them, so that read_set can go straight to either the FASTA reader or
 * the indexed genome. Both routes leave the sequences in records, which read_set_texts strips down
 * to plain strings.
 */
#include "input/set_input.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace octamotif {

namespace {

// A missing key, or a job that is no object, leaves target at its default. A key present with null
// is still converted, so it raises the type error instead of meaning the default.
template <typename T>
void read_key(const nlohmann::json& job, const char* key, T& target) {
    if (job.is_object() && job.contains(key)) target = job.at(key).get<T>();
}

}  // namespace

InputSettings read_input_settings(const nlohmann::json& job) {
    InputSettings settings;
    read_key(job, "genome", settings.genome);
    read_key(job, "positive_peaks", settings.positive_peaks);
    read_key(job, "control_peaks", settings.control_peaks);
    read_key(job, "width", settings.width);
    read_key(job, "iupac_letters", settings.letters.iupac);
    read_key(job, "mask_lowercase", settings.letters.mask_lower_case);
    if (settings.width < 0)
        throw std::invalid_argument("params.json: width " + std::to_string(settings.width) +
                                    " is not allowed; give 0 (each peak as it is) or more");
    // The rule runs one way: a genome without peak files is accepted.
    if ((settings.positive_peaks || settings.control_peaks) && settings.genome.empty())
        throw std::invalid_argument("params.json: peak files need the genome they refer to (key \"genome\")");
    return settings;
}

void write_input_settings(const InputSettings& settings, nlohmann::json& job) {
    // The width and the peak flags matter only together with a genome, so without one they are not
    // written.
    if (!settings.genome.empty()) {
        job["genome"] = settings.genome;
        job["width"] = settings.width;
        job["positive_peaks"] = settings.positive_peaks;
        job["control_peaks"] = settings.control_peaks;
    }
    if (settings.letters.iupac) job["iupac_letters"] = true;
    if (settings.letters.mask_lower_case) job["mask_lowercase"] = true;
}

SetInput read_set(const std::string& file, bool peaks, const InputSettings& settings) {
    SetInput set;
    if (!peaks) {
        set.records = read_fasta_records(file, FastaReading{settings.letters}, &set.uncounted, &set.empty_records);
        return set;
    }
    const IndexedGenome genome(settings.genome);
    set.index_note = genome.index_note();
    set.peaks = peak_sequences(file, genome, settings.width, letter_table(settings.letters), set.uncounted);
    // The sequences and windows are moved, not copied. A moved-from vector has no promised
    // content, so both are cleared below, leaving only the rest of set.peaks meaningful.
    set.records = std::move(set.peaks.records);
    set.windows = std::move(set.peaks.windows);
    set.peaks.records.clear();
    set.peaks.windows.clear();
    return set;
}

std::vector<std::string> read_set_texts(const std::string& file, bool peaks, const InputSettings& settings) {
    SetInput set = read_set(file, peaks, settings);
    std::vector<std::string> texts;
    texts.reserve(set.records.size());
    for (FastaRecord& record : set.records) texts.push_back(std::move(record.sequence));
    return texts;
}

}  // namespace octamotif
