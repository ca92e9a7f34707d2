// The candidate list of a job, made one of two ways with the same result: whole (generated, or
// read from the cache file, then filtered by the contrast set) before the first counting run, or
// streamed through the first sweep, which makes, filters and counts it in one go. Also the job's
// sequence sets with their background models. Counting and the sweep start workers through
// parallel_for.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "candidates/cache_plan.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "engine/prepared_set.hpp"
#include "finder/counting_run.hpp"
#include "finder/search_outcome.hpp"
#include "input/fasta_reader.hpp"
#include "input/set_input.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// Orders accepted for the Markov background (0: per-nucleotide).
inline constexpr int32_t kMaxMarkovOrder = 4;

class SearchState;

// The set of the sequence texts and its background model as the run parameters and the search
// rules ask. An empty list or a set without sequences leaves the model as it was.
void build_job_set(const RunParams& params, const SearchRules& rules, const std::vector<std::string>& texts,
                   SequenceSet& sequences_out, std::shared_ptr<StatModel>& model_out);
// The same from a FASTA file, or from a peak file (when `peaks`) as windows of the input's genome,
// with the letters read by the input's rules. An unreadable or invalid file leaves the set empty
// and the model unset; its reader message goes to *error when given.
void read_job_set(const RunParams& params, const SearchRules& rules, const std::string& file_name,
                  const InputSettings& input, bool peaks, SequenceSet& sequences_out,
                  std::shared_ptr<StatModel>& model_out, std::string* error = nullptr);
// Refuses, before any counting, a set beyond what the engine can address; `what` names the set.
void check_set_size(const SequenceSet& set, const char* what);

class CandidateList {
public:
    // `console` takes the cache file's timer line; it and the setup's observer outlive the list.
    CandidateList(const RunParams& params, const JobFileSettings& job_file, const SearchRules& rules,
                  const CountingSetup& setup, std::ostream& console);

    // The contrast set as the caller read it (a pipe can be read only once); params' contrast
    // file is then only shown, never opened.
    void use_contrast_texts(std::vector<std::string> texts) { given_contrast_ = std::move(texts); }
    const std::optional<std::vector<std::string>>& given_contrast() const { return given_contrast_; }

    // Whole list: generated from the model, or read from the cache file; the cache file is read,
    // written (with its settings file) or left alone as plan_cache decides. A list that is not
    // empty is kept.
    void make_whole(std::vector<uint32_t>& candidates, const StatModel& model) const;
    // Whole list: drops the candidates that score above the limit in the contrast set.
    void filter_by_contrast_set(std::vector<uint32_t>& candidates) const;

    // Streamed: reads the contrast set now, for the sweep to filter by.
    void load_contrast_set();
    // Streamed: the sweep makes the list into `candidates` and their counts into `state`; the
    // contrast set is released.
    void sweep(std::vector<uint32_t>& candidates, SearchState& state, const SequenceSet& positive,
               const StatModel& model, bool whole_sequences);

private:
    // The contrast set, as given or read from its file; a reader error is a warning.
    void read_contrast_set(SequenceSet& sequences_out, std::shared_ptr<StatModel>& model_out) const;
    // What the list depends on, kept beside the cache file.
    CacheSettings cache_settings() const;

    RunParams params_;
    JobFileSettings job_file_;
    SearchRules rules_;
    CountingSetup setup_;
    std::ostream& console_;
    std::optional<std::vector<std::string>> given_contrast_;  // the contrast set as the caller read it
    // The contrast set, kept from the start of the job to the sweep that filters by it.
    SequenceSet contrast_sequences_;
    std::shared_ptr<StatModel> contrast_model_;
    PreparedSet contrast_data_;
};

}  // namespace octamotif
