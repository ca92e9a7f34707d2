// The job object: reads the positive set, builds its background model, has the candidate list
// made, runs the iterative search passes and writes the results through its units (candidate
// list, search state, results output) and its observer. Its counting runs, selection and masking
// start worker threads through parallel_for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/job_observer.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "engine/prepared_set.hpp"
#include "finder/candidate_list.hpp"
#include "finder/counting_run.hpp"
#include "finder/motif_data.hpp"
#include "finder/results_output.hpp"
#include "finder/search_outcome.hpp"
#include "input/fasta_reader.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// The control set of a discriminative search without a control file: shuffled positives.
inline constexpr const char* kShuffledControlFile = "control.fa";

class SearchState;

class ImportantMotifFinder {
public:
    // Progress and results are reported to `observer`, which outlives the finder. The positive
    // set is read from params.positive_file, unless the caller has read it: `positive_texts`. The
    // results files go to output.folder, the console lines to output.console. `rules` are the
    // options mode's (the classic job keeps the defaults).
    ImportantMotifFinder(const RunParams& params, const JobFileSettings& calculator_params,
                         const std::string& results_name, JobObserver& observer = no_observer(),
                         const std::vector<std::string>* positive_texts = nullptr, const JobOutput& output = {},
                         const SearchRules& rules = {});
    ~ImportantMotifFinder();

    void find();
    // Whether a job with a score filter makes, filters and counts its candidates in one streamed
    // sweep (the default) or holds the whole list first; the results are the same.
    void use_first_sweep(bool enabled) { first_sweep_enabled_ = enabled; }
    // The contrast set as the caller read it (a pipe can be read only once); params' contrast
    // file is then only shown, never opened.
    void use_contrast_texts(std::vector<std::string> texts) { candidate_list_.use_contrast_texts(std::move(texts)); }
    // The positive records as the caller read them, for the shuffled control of the
    // discriminative search; params' positive file is then not read again.
    void use_positive_records(std::vector<FastaRecord> records) { positive_records_ = std::move(records); }
    // One search pass over the candidates (the first pass leaves out whole sequences).
    void find_motifs_iterative(std::vector<uint32_t>& candidates, bool first_pass);

    const RunParams& params() const { return params_; }
    const SequenceSet& sequences() const { return sequences_; }
    const StatModel* stat_model() const { return stat_model_.get(); }
    const std::vector<uint32_t>& found_codes() const { return found_codes_; }
    const std::vector<MotifData>& found_motifs() const { return found_motifs_; }
    const ResultsOutput& results() const { return results_; }
    // Motifs at the front of found_motifs() that the first pass found (whole sequences left out).
    size_t first_pass_found() const { return first_pass_found_; }
    bool discriminative() const { return calculator_params_.discriminative.enabled; }
    // The control set of the discriminative search, once loaded or shuffled.
    const SequenceSet& control_sequences() const { return control_sequences_; }
    // Why the search ended and how many found motifs were skipped as shifted copies.
    const SearchOutcome& outcome() const { return outcome_; }

private:
    // The discriminative search (job file "score": "fisher"), in place of the passes of find().
    // Reads the control set, or makes and writes the shuffled copy of the positives.
    void read_control_set();
    void find_discriminative();
    void record_discriminative(const MotifData& best, uint32_t control_sequences);
    void record(const MotifData& best);
    size_t counted_motifs() const;
    void write_float_results() const;
    void write_integer_results() const;
    CountingSetup counting_setup() const;

    RunParams params_;
    JobFileSettings calculator_params_;
    JobObserver& observer_;
    std::shared_ptr<StatModel> stat_model_;
    SequenceSet sequences_;
    std::vector<uint32_t> found_codes_;
    std::vector<MotifData> found_motifs_;
    ResultsOutput results_;
    std::string positive_error_;  // reader message of a named positive file that could not be read
    std::optional<std::vector<FastaRecord>> positive_records_;  // given by the caller
    size_t first_pass_found_ = 0;
    SearchRules rules_;
    SearchOutcome outcome_;
    SequenceSet control_sequences_;  // the control set of the discriminative search

    CandidateList candidate_list_;
    bool first_sweep_enabled_ = true;
    bool sweep_pending_ = false;  // the first iteration makes the candidate list in one sweep
};

}  // namespace octamotif
