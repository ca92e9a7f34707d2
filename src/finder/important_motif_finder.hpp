// The job object: reads the positive set, builds its background model, produces and filters
// the candidate list, runs the iterative search passes and writes the results files.
// Its counting runs, selection and masking start worker threads through run_parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/external_params_parser.hpp"
#include "config/mivo_cuda_params_reader.hpp"
#include "engine/calc_multi_bounds.hpp"
#include "input/fst_reader.hpp"
#include "stats/stat_model.hpp"

namespace octamotif {

// Orders accepted for the Markov background (0: per-nucleotide).
inline constexpr int32_t kMaxMarkovOrder = 4;

struct MotifData {
    uint32_t hash = 0;
    uint32_t count = 0;
    double score = 0.0;
};

// Real-valued results file name: "1" inserted before the last '.', or appended without one.
std::string name_for_float_results(const std::string& name);

class ImportantMotifFinder {
public:
    ImportantMotifFinder(const MivoCudaParams& params, const CallbackCommands& commands,
                         const CalculatorParams& calculator_params, const std::string& results_name);

    void find();

    // Reads a FASTA file and builds its background model. An unreadable or invalid file leaves
    // the set empty and the model unset; its reader message goes to *error when given.
    void init_stat_model(const std::string& file_name, SequencesInfo& sequences_out,
                         std::shared_ptr<StatModel>& model_out, std::string* error = nullptr) const;
    void generate_motif_hashes(std::vector<uint32_t>& candidates) const;
    void exclude_by_contrast_sequences(std::vector<uint32_t>& candidates) const;
    void run_cpu_external(std::vector<uint16_t>& counts, const SequencesInfo& sequence_set,
                          const std::vector<uint32_t>& candidates, SequencesData& data, SequencesData& split_data,
                          const std::vector<uint32_t>& excluded, bool whole_sequences) const;
    void find_motifs_iterative(std::vector<uint32_t>& candidates, bool first_pass);
    void write_results() const;
    void write_results_old() const;

    MivoCudaParams params;
    CallbackCommands commands;
    CalculatorParams calculator_params;
    std::shared_ptr<StatModel> stat_model;
    SequencesInfo sequences;
    std::vector<uint32_t> found_hashes;
    std::vector<MotifData> found_motifs;
    std::string results_name;
    std::string positive_error;  // reader message of a named positive file that could not be read
    size_t first_pass_found = 0;  // motifs of found_motifs found by the first pass (whole sequences left out)

private:
    double bonferroni_term() const;
    ExternalParams engine_params(const SequencesInfo& sequence_set, bool whole_sequences) const;
    bool is_reported(size_t found_index) const;
};

}  // namespace octamotif
