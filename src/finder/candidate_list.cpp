/*
 * Builds sequence sets with their background models and produces the job's candidate codes by one
 * of two routes. On the whole route make_whole fills the list, then filter_by_contrast_set counts
 * it in the contrast set and drops high scorers. On the streamed route load_contrast_set has to
 * run before sweep, which passes the stored contrast set to run_first_sweep and hands the
 * resulting counts to the search state. Both routes obtain the contrast set through
 * read_contrast_set and treat one without sequences or without a model as no contrast filter.
 */
#include "finder/candidate_list.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "base/timer.hpp"
#include "candidates/cache_plan.hpp"
#include "candidates/candidate_cache.hpp"
#include "candidates/candidate_filters.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "finder/first_sweep.hpp"
#include "finder/search_state.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/nucleotide_model.hpp"

namespace octamotif {

// sequences_out is replaced on every path, but model_out is assigned only when a model is chosen:
// no texts, no parsed sequences or an order above kMaxMarkovOrder leave it alone. Callers
// therefore test the model as well as the count.
void build_job_set(const RunParams& params, const SearchRules& rules, const std::vector<std::string>& all_texts,
                   SequenceSet& sequences_out, std::shared_ptr<StatModel>& model_out) {
    const auto is_short = [](const std::string& text) { return text.size() < kMotifLength; };
    // A copy is made only when there is something to leave out.
    const bool drop = rules.drop_short && std::any_of(all_texts.begin(), all_texts.end(), is_short);
    std::vector<std::string> kept;
    if (drop) {
        kept = all_texts;
        std::erase_if(kept, is_short);
    }
    const std::vector<std::string>& texts = drop ? kept : all_texts;
    if (texts.empty()) {
        sequences_out = SequenceSet{};
        return;
    }
    sequences_out = parse_sequences(texts);
    if (sequences_out.count == 0) return;
    // On a log10 scale the correction for testing many codes is a term instead of a factor; a
    // million codes would give -6, and 0.0 means no correction.
    const double bonferroni = params.bonferroni ? -std::log10(static_cast<double>(kFullCodeCount)) : 0.0;
    if (!params.real_frequencies)
        model_out = std::make_shared<NucleotideModel>(texts, params.complementary, params.binomial, bonferroni,
                                                      Background::neutral);
    else if (params.markov_order == 0)
        model_out = std::make_shared<NucleotideModel>(texts, params.complementary, params.binomial, bonferroni);
    else if (params.markov_order <= kMaxMarkovOrder)
        model_out = std::make_shared<MarkovStatModel>(texts, params.complementary, params.markov_order, params.binomial,
                                                      bonferroni, rules.markov_pseudocount);
}

void read_job_set(const RunParams& params, const SearchRules& rules, const std::string& file_name,
                  const InputSettings& input, bool peaks, SequenceSet& sequences_out,
                  std::shared_ptr<StatModel>& model_out, std::string* error) {
    std::vector<std::string> texts;
    try {
        // An empty file name is no error: it yields no texts, so the set comes out empty and
        // *error is not touched.
        if (!file_name.empty()) texts = read_set_texts(file_name, peaks, input);
    } catch (const std::invalid_argument& e) {
        // An unreadable or invalid set becomes empty; the caller decides what that means.
        if (error) *error = e.what();
        texts.clear();
    }
    build_job_set(params, rules, texts, sequences_out, model_out);
}

// Both limits are tested under one handler so that the message tells which set broke them; the
// exception type stays std::invalid_argument for the caller.
void check_set_size(const SequenceSet& set, const char* what) {
    try {
        check_sequence_limit(set.count);
        check_window_limit(set);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("The ") + what + " set is too large: " + e.what());
    }
}

CandidateList::CandidateList(const RunParams& params, const JobFileSettings& job_file, const SearchRules& rules,
                             const CountingSetup& setup, std::ostream& console)
    : params_(params), job_file_(job_file), rules_(rules), setup_(setup), console_(console) {}

void CandidateList::make_whole(std::vector<uint32_t>& candidates, const StatModel& model) const {
    Timer timer("generate_motif_hashes", true);
    const std::string& cache = job_file_.serialize_motifs_path;
    const auto generate = [&] {
        generate_candidates(params_.max_random_presence, model, params_.complementary, candidates);
    };
    if (!cache.empty()) {
        const CachePlan plan = plan_cache(cache, cache_settings());
        if (!plan.warning.empty()) std::cerr << plan.warning << std::endl;
        if (plan.use == CachePlan::Use::read) {
            const std::string fault = load_motif_code_file(candidates, cache);
            if (!fault.empty())  // changed since it was checked
                std::cerr << "Warning: candidate cache file " << cache << " " << fault
                          << "; the candidate list is generated and the file left as it is" << std::endl;
        }
        // Generates whenever the list is still empty, whether the plan did not read the file or
        // the load gave no codes. In the write case below, the list is thus complete before it is
        // saved.
        if (candidates.empty()) generate();
        if (plan.use == CachePlan::Use::write) {
            save_cache_settings(cache, cache_settings());  // a settings file that cannot be written is skipped
            write_candidate_cache(candidates, cache.c_str(), console_, AtomicFile::Existing::keep);
        }
    } else if (candidates.empty()) {
        generate();
    }
}

void CandidateList::filter_by_contrast_set(std::vector<uint32_t>& candidates) const {
    SequenceSet contrast;
    std::shared_ptr<StatModel> contrast_model;
    read_contrast_set(contrast, contrast_model);
    // Without a usable contrast set there is nothing to score against, so the candidates stay as
    // they are.
    if (contrast.count == 0 || !contrast_model) return;
    check_set_size(contrast, "contrast");
    std::vector<uint32_t> counts;
    PreparedSet data, split_data;
    // With no excluded motifs and no earlier counts, run_counting prepares the data afresh and
    // counts every candidate in full; split_data is only there to satisfy the signature.
    run_counting(setup_, counts, contrast, candidates, data, split_data, {}, false);
    // Scores come from the contrast set's own background model, not the one the candidates were
    // generated with.
    filter_by_contrast(params_.max_contrast_score, *contrast_model, counts, candidates, params_.binomial);
}

void CandidateList::read_contrast_set(SequenceSet& sequences_out, std::shared_ptr<StatModel>& model_out) const {
    // Given texts win even when the list is empty: that means an empty contrast set, not a return
    // to the file.
    if (given_contrast_) {
        build_job_set(params_, rules_, *given_contrast_, sequences_out, model_out);
        return;
    }
    std::string error;
    read_job_set(params_, rules_, params_.contrast_file, job_file_.input, job_file_.input.control_peaks, sequences_out,
                 model_out, &error);
    // The set is empty after a reader error, so the job goes on without contrast filtering instead
    // of stopping.
    if (!error.empty()) std::cerr << "Warning: contrast set skipped: " << error << std::endl;
}

// The contrast set and its limit are not among these settings because make_whole saves the list
// before filter_by_contrast_set has dropped anything from it.
CacheSettings CandidateList::cache_settings() const {
    return CacheSettings{params_.complementary, params_.real_frequencies, params_.markov_order,
                         params_.max_random_presence};
}

void CandidateList::load_contrast_set() {
    read_contrast_set(contrast_sequences_, contrast_model_);
    if (contrast_sequences_.count == 0 || !contrast_model_) {
        // A set can be empty while an older model is still held; clearing it makes a null model
        // the one sign for the sweep that there is no contrast set.
        contrast_model_.reset();
        return;
    }
    check_set_size(contrast_sequences_, "contrast");
    // The set is prepared here only when sweep_uses_sets declines it; otherwise contrast_data_ is
    // left as it is and the sweep has the sequences themselves.
    if (!sweep_uses_sets(contrast_sequences_))
        prepare_set(engine_params(setup_, contrast_sequences_, false), contrast_sequences_, contrast_data_);
}

void CandidateList::sweep(std::vector<uint32_t>& candidates, SearchState& state, const SequenceSet& positive,
                          const StatModel& model, bool whole_sequences) {
    // Has to precede the sweep, which reads the state's data through the pointer in positive_set.
    state.prepare_first_sweep(setup_, positive, whole_sequences);

    SweepSettings settings;
    settings.max_random_presence = params_.max_random_presence;
    settings.complementary = params_.complementary;
    settings.cache_path = job_file_.serialize_motifs_path;
    settings.cache_settings = cache_settings();
    settings.min_score = params_.min_score;
    // min_presence is a share of the sequences, and the product is not rounded: 0.25 of 50
    // sequences gives a limit of 12.5.
    settings.min_count = params_.min_presence * static_cast<double>(positive.count);
    settings.max_contrast_score = params_.max_contrast_score;
    settings.binomial = params_.binomial;
    settings.observer = setup_.observer;
    settings.console = &console_;
    const SweepSet positive_set{&positive, &state.data(), params_.complementary};
    const SweepSet contrast{&contrast_sequences_, &contrast_data_, params_.complementary};
    SweepResult result = run_first_sweep(settings, positive_set, model, contrast, contrast_model_.get());
    // The contrast SweepSet points into these members, so they can be released only once
    // run_first_sweep has returned. A later sweep filters by contrast only after another
    // load_contrast_set.
    contrast_model_.reset();
    contrast_sequences_ = SequenceSet{};
    contrast_data_ = PreparedSet{};
    // List and counts come from the same result and belong together, so the caller's old
    // candidates are replaced in the same step as the state's counts.
    candidates.swap(result.candidates);
    state.adopt_first_sweep(result.counts);
}

}  // namespace octamotif
