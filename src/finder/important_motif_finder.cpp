/*
 * Runs a motif search job from the sequence sets to the results files. The constructor loads the
 * positive set and its background model; find() checks them and takes one of two routes, the
 * Fisher search against a control set or the iterative passes over a candidate list. Both routes
 * can start with a pass that takes out whole sequences holding a found motif, followed by a pass
 * over the full set with the found motifs masked. They share found_codes_ and found_motifs_, which
 * grow together by one entry per motif and carry over from the first pass to the second. Every
 * recorded motif rewrites the results files, and outcome_ keeps the reason a pass ended.
 */
#include "finder/important_motif_finder.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/timer.hpp"
#include "candidates/generation.hpp"
#include "codes/conversions.hpp"
#include "finder/fisher_search.hpp"
#include "finder/search_state.hpp"
#include "input/dinucleotide_shuffle.hpp"

namespace octamotif {

// Members are built in the order the class declares them, not the order of this list.
// candidate_list_ is declared after params_, calculator_params_, observer_ and results_, which its
// arguments read through counting_setup() and console(), so moving it ahead of them would read
// unbuilt members.
ImportantMotifFinder::ImportantMotifFinder(const RunParams& params_value, const JobFileSettings& calculator_value,
                                           const std::string& results, JobObserver& observer,
                                           const std::vector<std::string>* positive_texts, const JobOutput& output,
                                           const SearchRules& rules)
    : params_(params_value),
      calculator_params_(calculator_value),
      observer_(observer),
      results_(results, params_value.skip_shifted, params_value.complementary, output.folder,
               output.console ? *output.console : std::cout),
      rules_(rules),
      candidate_list_(params_value, calculator_value, rules, counting_setup(), results_.console()) {
    if (params_.use_old_motifs_file) throw std::invalid_argument("use_old_motifs_file is not supported yet.\n");
    if (params_.real_frequencies && params_.markov_order > kMaxMarkovOrder)
        throw std::invalid_argument(
            "Markov chain order " + std::to_string(params_.markov_order) +
            " is not supported (init.ini line 9): use 0 for per-nucleotide frequencies or 1 to " +
            std::to_string(kMaxMarkovOrder));
    // Texts handed over by the caller replace the file completely. Only the file route can fill
    // positive_error_, which find() turns into an exception if the set turns out empty.
    if (positive_texts)
        build_job_set(params_, rules_, *positive_texts, sequences_, stat_model_);
    else
        read_job_set(params_, rules_, params_.positive_file, calculator_params_.input,
                     calculator_params_.input.positive_peaks, sequences_, stat_model_, &positive_error_);
}

ImportantMotifFinder::~ImportantMotifFinder() = default;

// Called while the constructor is still building members, so it may read only those declared
// before candidate_list_.
CountingSetup ImportantMotifFinder::counting_setup() const {
    return CountingSetup{calculator_params_.prefix_size, calculator_params_.suffix_size, params_.complementary,
                         &observer_};
}

void ImportantMotifFinder::find() {
    // An empty set without a reader message ends the job quietly, with no search and no exception.
    // A message kept by the constructor is thrown here, after the console line.
    if (sequences_.count == 0) {
        results_.console() << "Input sequences file is empty" << std::endl;
        if (!positive_error_.empty()) throw std::invalid_argument(positive_error_);
        return;
    }
    check_set_size(sequences_, "positive");
    // One sequence of 8 nucleotides is enough to go on; a set whose longest has 7 offers no window
    // for a word of 8 positions.
    if (std::none_of(sequences_.lengths.begin(), sequences_.lengths.end(), [](int32_t n) { return n >= 8; }))
        throw std::invalid_argument(
            "The positive set " + params_.positive_file +
            " has no sequence of 8 or more nucleotides, so no motif of 8 positions can occur in it");
    // Both sizes 0 skip the check. If only the prefix is 0, the suffix is checked together with a
    // prefix of 5.
    if (calculator_params_.prefix_size != 0 || calculator_params_.suffix_size != 0)
        check_engine_lengths(calculator_params_.prefix_size != 0 ? calculator_params_.prefix_size : 5,
                             calculator_params_.suffix_size);

    observer_.status("starting");
    found_codes_.clear();
    found_motifs_.clear();
    outcome_ = SearchOutcome{};
    observer_.status("filter motifs");
    // The Fisher search makes its own words, so this branch leaves before a candidate list is
    // generated and does its own count of skipped motifs.
    if (calculator_params_.discriminative.enabled) {
        find_discriminative();
        observer_.finished();
        observer_.logs(results_.float_results_name());
        return;
    }
    std::vector<uint32_t> candidates;
    // With a score filter ahead, the first iteration makes, filters and counts the candidates in
    // one sweep; otherwise the whole list is made here.
    sweep_pending_ = first_sweep_enabled_ && params_.min_score > 0 && params_.max_results != 0;
    observer_.stage("generating candidates");
    if (!sweep_pending_) candidate_list_.make_whole(candidates, *stat_model_);
    if (!params_.contrast_file.empty() && params_.max_contrast_score > 0) {
        observer_.status("filter motifs by contrast sequences");
        observer_.stage("contrast filter");
        // With a sweep pending the candidate vector is still empty, so there is nothing to filter
        // yet and the contrast set is only loaded ahead of the sweep.
        if (sweep_pending_)
            candidate_list_.load_contrast_set();
        else
            candidate_list_.filter_by_contrast_set(candidates);
    }
    if (params_.min_remaining > 0) {
        find_motifs_iterative(candidates, true);
        // Both values are saved now because the second pass appends to the same motif list and
        // overwrites outcome_.stop.
        first_pass_found_ = found_motifs_.size();
        outcome_.first_pass_stop = outcome_.stop;
    }
    // Takes the candidate vector as the first pass left it. If that pass already ran the sweep,
    // sweep_pending_ is false and the candidates are counted normally, even when no motif was
    // found.
    find_motifs_iterative(candidates, false);
    for (size_t i = 0; i < found_codes_.size(); ++i)
        if (!results_.is_reported(found_codes_, i)) ++outcome_.skipped_shifted;
    observer_.finished();
    observer_.logs(results_.float_results_name());
}

// The code is appended before is_reported() is asked, since that call looks the motif up by its
// index in found_codes_. A motif that is not reported stays in both lists, and so stays masked,
// but the observer gets no result for it. Shares are percentages of the full positive set: 50 of
// 200 sequences gives 25.
void ImportantMotifFinder::record(const MotifData& best) {
    found_codes_.push_back(best.code);
    found_motifs_.push_back(best);
    const double n = static_cast<double>(sequences_.count);
    if (results_.is_reported(found_codes_, found_codes_.size() - 1))
        observer_.result(code_to_string(best.code), 100.0 * best.count / n,
                         100.0 * stat_model_->get_random_weight(best.code) / n, best.score);
    write_float_results();
    write_integer_results();
    observer_.logs(results_.float_results_name());
}

void ImportantMotifFinder::read_control_set() {
    const DiscriminativeParams& d = calculator_params_.discriminative;
    const InputSettings& input = calculator_params_.input;
    observer_.stage("control set");
    std::vector<std::string> control_texts;
    // A contrast file setting selects the given control, with texts supplied by the caller taken
    // before the file is opened. Without that setting the control is shuffled from the positives,
    // using the caller's records if present and reading the positive file again otherwise.
    if (!params_.contrast_file.empty()) {
        const auto& given = candidate_list_.given_contrast();
        control_texts = given ? *given : read_set_texts(params_.contrast_file, input.control_peaks, input);
    } else {
        // Shuffled copies of the positives, kept beside the results as the control used.
        const std::vector<FastaRecord> control =
            shuffled_control(positive_records_ ? *positive_records_
                                               : read_set(params_.positive_file, input.positive_peaks, input).records,
                             d.shuffle_order, d.shuffle_copies, d.seed);
        const std::string path = results_.path_of(kShuffledControlFile);
        // replace_file() reports failure through its returned text, and an empty one means the
        // file was written. The search does not start unless the control it will use has been
        // stored.
        const std::string fault = replace_file(path, fasta_text(control));
        if (!fault.empty()) throw std::runtime_error("Cannot write the shuffled control " + path + ": " + fault);
        for (const FastaRecord& record : control) control_texts.push_back(record.sequence);
    }
    // An empty list bypasses the parser and gives an empty set, so it ends in the error below that
    // names the control.
    control_sequences_ = control_texts.empty() ? SequenceSet{} : parse_sequences(control_texts);
    if (control_sequences_.count == 0)
        throw std::invalid_argument(
            "The control set " +
            (params_.contrast_file.empty() ? std::string("(shuffled positives)") : params_.contrast_file) +
            " is empty; Fisher's test needs control sequences");
    check_set_size(control_sequences_, "control");
}

void ImportantMotifFinder::find_discriminative() {
    read_control_set();
    FisherSettings settings;
    settings.setup = counting_setup();
    settings.min_score = params_.min_score;
    // The least presence is a fraction of the full positive set, so 0.25 of 200 sequences is 50.
    // The first pass keeps this number even after its own set has shrunk.
    settings.min_count = params_.min_presence * static_cast<double>(sequences_.count);
    settings.max_probability = params_.max_random_presence;
    const int32_t first_length = sequences_.lengths.empty() ? 0 : sequences_.lengths[0];
    // A max_results of -1 becomes 2^64 - 1 and is out of reach, while 0 is reached before the
    // first iteration.
    const auto limit_reached = [&] {
        return static_cast<uint64_t>(counted_motifs()) >=
               static_cast<uint64_t>(static_cast<int64_t>(params_.max_results));
    };
    // Returns false so that iterate can record the reason and end its caller's loop in one
    // statement.
    const auto stop = [&](StopReason reason) {
        outcome_.stop = reason;
        return false;
    };
    // Runs one iteration and returns true only when a motif was recorded. The second pass hands in
    // found_codes_ itself by reference, and record_discriminative() appends one code per round,
    // which meets the rule of next() that the excluded list grows by one motif between calls.
    const auto iterate = [&](FisherSearch& search, const std::vector<uint32_t>& excluded, uint32_t controls) {
        observer_.status("find motif weights: " + std::to_string(found_motifs_.size()));
        observer_.stage("iteration " + std::to_string(found_motifs_.size() + 1) + ", positives and control");
        Timer iteration_timer(nullptr, true);
        const FisherChoice best = search.next(excluded);
        if (calculator_params_.log_iterations)
            results_.log_iteration(calculator_params_, sequences_.count, first_length, found_codes_.size(),
                                   iteration_timer);
        observer_.best(found_motifs_.size(), best.score);
        // The search leaves out words that cannot reach the stop: none left is no best score to name.
        if (best.count == 0) return stop(StopReason::no_candidate_left);
        // A score equal to the limit is accepted: with a limit of 10, a best score of 10 is
        // recorded and 9.9 ends the pass.
        if (params_.min_score > best.score) {
            outcome_.stop_score = best.score;
            return stop(StopReason::score_limit);
        }
        record_discriminative(MotifData{best.code, best.count, best.score, best.control_count}, controls);
        return true;
    };

    // First pass: sequences holding a found motif leave both sets whole, and every word is swept
    // again over what remains.
    if (params_.min_remaining > 0 && !limit_reached()) {
        const int32_t stop_count = static_cast<int32_t>(params_.min_remaining * static_cast<double>(sequences_.count));
        SequenceSet positives = sequences_, control = control_sequences_;
        for (;;) {
            // Removing sequences can empty the control before the positives, and Fisher's test
            // then has nothing to compare with. The second pass still runs, as it uses the full
            // control set.
            if (control.count == 0) break;
            // The search holds references to these two sets, which are replaced at the end of the
            // round, so each round needs a new one and must not call it after the replacement. The
            // excluded list is empty because the found motifs' sequences are already gone.
            FisherSearch search(settings, positives, control, *stat_model_);
            if (!iterate(search, {}, static_cast<uint32_t>(control.count))) break;
            if (limit_reached()) {
                stop(StopReason::motif_limit);
                break;
            }
            // As in the other scores, the sequences counted before the newest motif leaves decide.
            if (positives.count < stop_count) {
                stop(StopReason::no_sequences_left);
                break;
            }
            positives = sequences_without(sequences_, found_codes_, params_.complementary);
            control = sequences_without(control_sequences_, found_codes_, params_.complementary);
            // Needed besides the test above, because stop_count is cut to a whole number and can
            // be 0, which no count falls below.
            if (positives.count == 0) {
                stop(StopReason::no_sequences_left);
                break;
            }
        }
        first_pass_found_ = found_motifs_.size();
        outcome_.first_pass_stop = outcome_.stop;
    }
    if (limit_reached()) {
        stop(StopReason::motif_limit);
    } else {
        // One search serves all iterations here, since the sets stay whole and the words it keeps
        // are recounted rather than swept anew. Its first call already masks the motifs of the
        // first pass.
        FisherSearch search(settings, sequences_, control_sequences_, *stat_model_);
        while (iterate(search, found_codes_, static_cast<uint32_t>(control_sequences_.count))) {
            if (limit_reached()) {
                stop(StopReason::motif_limit);
                break;
            }
        }
    }
    for (size_t i = 0; i < found_codes_.size(); ++i)
        if (!results_.is_reported(found_codes_, i)) ++outcome_.skipped_shifted;
}

// The control share is taken over the control set of the iteration that chose the motif, which the
// first pass shrinks, so the caller passes its size. The positive share is over the full positive
// set in both passes.
void ImportantMotifFinder::record_discriminative(const MotifData& best, uint32_t control_sequences) {
    found_codes_.push_back(best.code);
    found_motifs_.push_back(best);
    if (results_.is_reported(found_codes_, found_codes_.size() - 1))
        observer_.result(code_to_string(best.code), 100.0 * best.count / static_cast<double>(sequences_.count),
                         100.0 * best.control_count / static_cast<double>(control_sequences), best.score);
    write_float_results();
    write_integer_results();
    observer_.logs(results_.float_results_name());
}

// With count_reported set, skipped shifted copies do not use up max_results: five found motifs
// with two of them skipped count as three.
size_t ImportantMotifFinder::counted_motifs() const {
    if (!rules_.count_reported) return found_motifs_.size();
    size_t reported = 0;
    for (size_t i = 0; i < found_codes_.size(); ++i)
        if (results_.is_reported(found_codes_, i)) ++reported;
    return reported;
}

// Each round counts the candidates, selects the best, tests it against the limits and records it.
// The counting state is new for each pass, while found codes come from the members, so a second
// pass starts with the first pass's motifs excluded.
void ImportantMotifFinder::find_motifs_iterative(std::vector<uint32_t>& candidates, bool first_pass) {
    const auto limit_reached = [&] {
        // A negative max_results widens to a huge unsigned value and never ends a pass.
        return static_cast<uint64_t>(counted_motifs()) >=
               static_cast<uint64_t>(static_cast<int64_t>(params_.max_results));
    };
    const auto stop = [&](StopReason reason) { outcome_.stop = reason; };
    if (limit_reached()) return stop(StopReason::motif_limit);

    SearchState state(params_.binomial);
    const double min_count = params_.min_presence * static_cast<double>(sequences_.count);
    // The fraction is cut to a whole number: 0.25 of 150 sequences is 37.5 and becomes 37, so 37
    // remaining go on and 36 stop the pass.
    const int32_t stop_count = static_cast<int32_t>(params_.min_remaining * static_cast<double>(sequences_.count));
    const int32_t first_length = sequences_.lengths.empty() ? 0 : sequences_.lengths[0];

    for (;;) {
        observer_.status("find motif weights: " + std::to_string(found_motifs_.size()));
        observer_.stage("iteration " + std::to_string(found_motifs_.size() + 1));
        Timer iteration_timer(nullptr, true);
        // The sweep fills the candidate list and the counts in state together, so it stands in for
        // count() in this one iteration.
        const bool swept = sweep_pending_ && found_motifs_.empty();
        if (swept) {
            sweep_pending_ = false;
            candidate_list_.sweep(candidates, state, sequences_, *stat_model_, first_pass);
        } else {
            state.count(counting_setup(), sequences_, candidates, found_codes_, first_pass);
        }

        if (calculator_params_.log_iterations)
            results_.log_iteration(calculator_params_, sequences_.count, first_length, found_codes_.size(),
                                   iteration_timer);

        // Until a motif is found, candidates that cannot qualify are dropped (the sweep did it).
        if (found_motifs_.empty() && !swept && params_.min_score > 0)
            filter_by_score(params_.min_score, min_count, *stat_model_, candidates, state.counts());

        const MotifData best = state.select(candidates, *stat_model_, min_count);
        results_.log_recalc(state.recalc(), best.score, state.reference());
        observer_.best(found_motifs_.size(), best.score);

        if (params_.min_score > best.score) {
            outcome_.stop_score = best.score;
            return stop(StopReason::score_limit);
        }
        // Without a qualifying candidate (possible when min_score is 0 or below) the pass is over.
        if (best.count == 0) return stop(StopReason::no_candidate_left);
        // Tested before record(), so a refused motif reaches neither the found lists nor the
        // results files; only its text is kept in the outcome.
        if (rules_.refuse_infinite && !std::isfinite(best.score)) {
            outcome_.refused_motif = code_to_string(best.code);
            return stop(StopReason::infinite_score);
        }

        record(best);
        if (limit_reached()) return stop(StopReason::motif_limit);
        // The second pass masks windows instead of removing sequences, so the number of remaining
        // sequences does not end it.
        if (!first_pass) continue;

        const uint32_t remaining = state.remaining_sequences();
        // The test for 0 is separate because stop_count can itself be 0: 0.004 of 200 sequences is
        // 0.8, cut to 0.
        if (remaining == 0 || static_cast<int64_t>(remaining) < stop_count) return stop(StopReason::no_sequences_left);
    }
}

// Hands over the complete lists rather than the newest motif. The two vectors are matched by
// index, so any code that adds to one must add to the other before writing.
void ImportantMotifFinder::write_float_results() const {
    results_.write_float_results(found_codes_, found_motifs_, *stat_model_, sequences_.count);
}

void ImportantMotifFinder::write_integer_results() const {
    results_.write_integer_results(found_codes_, found_motifs_, *stat_model_, sequences_.count);
}

}  // namespace octamotif
