#include "finder/important_motif_finder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "candidates/external_generator_cpu.hpp"
#include "codes/conversions.hpp"
#include "codes/filter_shifted_motifs.hpp"
#include "engine/cpu_external.hpp"
#include "finder/find_most_important_motif.hpp"
#include "report/atomic_file.hpp"
#include "report/send_to_server.hpp"
#include "report/serialize_vector.hpp"
#include "report/timer.hpp"
#include "stats/bernulli_stat_model.hpp"
#include "stats/ideal_stat_model.hpp"
#include "stats/markov_stat_model.hpp"

namespace octamotif {

namespace {

constexpr const char* kIterationLogName = "_results.txt";
constexpr double kNoScore = -100000.0;        // reference score before any full recalculation
constexpr double kRecalcDistance = 500.0;     // best-score drift that forces a full recalculation
constexpr uint32_t kRebuildEvery = 50;        // excluded motifs between full rebuilds of the data
constexpr size_t kMaxSplitMotifs = 70;        // above this many excluded motifs counts are redone in full
constexpr uint32_t kMaxSplitPrefix = 5;       // prefix length of the split data
constexpr uint32_t kLargeSetSequences = 1000; // from here on the default prefix is 6
constexpr uint32_t kSuffixThreeAbove = 500;   // above this many sequences the default suffix is 3

// Refuses a set whose counts would not fit the 16-bit count list.
void check_set_size(const SequencesInfo& set, const char* what) {
    if (set.count > kMaxSequences)
        throw std::invalid_argument(std::string("The ") + what + " set holds " + std::to_string(set.count) +
                                    " sequences; at most " + std::to_string(kMaxSequences) +
                                    " are supported (counts are 16-bit). Split the set into smaller files.");
}

std::string iteration_log_line(const CalculatorParams& calculator, int32_t n, int32_t first_length, size_t found,
                               double seconds) {
    char line[256];
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%lu\t%f\n", calculator.prefix_size, calculator.suffix_size, n,
                  first_length, static_cast<unsigned long>(found), seconds);
    return line;
}

// Number of distinct sequences that still have a counted window.
uint32_t calc_unique_sequence_ids(const SequencesData& data) {
    Timer timer("calc_unique_sequence_ids", true);
    std::vector<uint8_t> seen(static_cast<size_t>(data.count) + 1, 0);
    uint32_t unique = 0;
    for (const uint32_t id : data.sequence_ids) {
        if (id == 0 || seen[id]) continue;
        seen[id] = 1;
        ++unique;
    }
    return unique;
}

// Results files are replaced whole, so a job killed at any moment leaves the previous complete
// file or the new one. A file that cannot be written leaves the run going, with a warning.
void replace_results_file(const std::string& path, const std::string& text) {
    const std::string error = replace_file(path, text);
    if (!error.empty()) std::cerr << "Warning: results not saved: " << error << std::endl;
}

}  // namespace

std::string name_for_float_results(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "1";
    return name.substr(0, dot) + "1" + name.substr(dot);
}

ImportantMotifFinder::ImportantMotifFinder(const MivoCudaParams& params_value, const CallbackCommands& commands_value,
                                           const CalculatorParams& calculator_value, const std::string& results)
    : params(params_value), commands(commands_value), calculator_params(calculator_value), results_name(results) {
    if (params.use_old_motifs_file) throw std::invalid_argument("use_old_motifs_file is not supported yet.\n");
    if (params.real_frequencies && params.markov_order > kMaxMarkovOrder)
        throw std::invalid_argument("Markov chain order " + std::to_string(params.markov_order) +
                                    " is not supported (init.ini line 9): use 0 for per-nucleotide frequencies or 1 to " +
                                    std::to_string(kMaxMarkovOrder));
    init_stat_model(params.positive_file, sequences, stat_model, &positive_error);
}

double ImportantMotifFinder::bonferroni_term() const {
    return params.bonferroni ? -std::log10(static_cast<double>(kFullCodeCount)) : 0.0;
}

void ImportantMotifFinder::init_stat_model(const std::string& file_name, SequencesInfo& sequences_out,
                                           std::shared_ptr<StatModel>& model_out, std::string* error) const {
    std::vector<std::string> texts;
    try {
        texts = read_fasta(file_name);
    } catch (const std::invalid_argument& e) {
        // An unreadable or invalid set becomes empty; the caller decides what that means.
        if (error) *error = e.what();
        texts.clear();
    }
    if (texts.empty()) {
        sequences_out = SequencesInfo{};
        return;
    }
    sequences_out = parse_sequences(texts);
    if (sequences_out.count == 0) return;
    const double bonferroni = bonferroni_term();
    if (!params.real_frequencies)
        model_out = std::make_shared<IdealStatModel>(texts, params.complementary, params.binomial, bonferroni);
    else if (params.markov_order == 0)
        model_out = std::make_shared<BernulliStatModel>(texts, params.complementary, params.binomial, bonferroni);
    else if (params.markov_order <= kMaxMarkovOrder)
        model_out = std::make_shared<MarkovStatModel>(texts, params.complementary, params.markov_order,
                                                      params.binomial, bonferroni);
}

void ImportantMotifFinder::generate_motif_hashes(std::vector<uint32_t>& candidates) const {
    Timer timer("generate_motif_hashes", true);
    const std::string& cache = calculator_params.serialize_motifs_path;
    const auto generate = [&] {
        generate_external_hashes_cpu(params.max_random_presence, *stat_model, params.complementary, candidates);
    };
    if (!cache.empty()) {
        const bool cached = file_exists(cache);
        bool write_cache = !cached;
        if (cached) {
            const std::string fault = load_motif_code_file(candidates, cache);
            if (!fault.empty()) {
                std::cerr << "Warning: candidate cache file " << cache << " " << fault
                          << "; the candidate list is generated and the file rewritten" << std::endl;
                write_cache = true;
            }
        }
        if (candidates.empty()) generate();
        if (write_cache) serialize_vector_32bit(candidates, cache.c_str());
    } else if (candidates.empty()) {
        generate();
    }
}

void ImportantMotifFinder::exclude_by_contrast_sequences(std::vector<uint32_t>& candidates) const {
    SequencesInfo contrast;
    std::shared_ptr<StatModel> contrast_model;
    std::string error;
    init_stat_model(params.contrast_file, contrast, contrast_model, &error);
    if (!error.empty())
        std::cerr << "Warning: contrast set skipped: " << error << std::endl;
    if (contrast.count == 0 || !contrast_model) return;
    check_set_size(contrast, "contrast");
    std::vector<uint16_t> counts;
    SequencesData data, split_data;
    run_cpu_external(counts, contrast, candidates, data, split_data, {}, false);
    filter_hashes_by_contrast(params.max_contrast_score, *contrast_model, counts, candidates, params.binomial);
}

ExternalParams ImportantMotifFinder::engine_params(const SequencesInfo& sequence_set, bool whole_sequences) const {
    ExternalParams ep;
    const uint32_t n = static_cast<uint32_t>(sequence_set.count);
    ep.prefix_length = calculator_params.prefix_size != 0 ? static_cast<uint32_t>(calculator_params.prefix_size)
                                                          : (n < kLargeSetSequences ? 5u : 6u);
    ep.suffix_length = calculator_params.suffix_size != 0 ? static_cast<uint32_t>(calculator_params.suffix_size)
                                                          : (n > kSuffixThreeAbove ? 3u : 2u);
    ep.complementary = params.complementary;
    ep.whole_sequences = whole_sequences;
    return ep;
}

void ImportantMotifFinder::run_cpu_external(std::vector<uint16_t>& counts, const SequencesInfo& sequence_set,
                                            const std::vector<uint32_t>& candidates, SequencesData& data,
                                            SequencesData& split_data, const std::vector<uint32_t>& excluded,
                                            bool whole_sequences) const {
    ExternalParams ep = engine_params(sequence_set, whole_sequences);
    ep.excluded_motifs = excluded;
    const size_t n = excluded.size();

    if (n % kRebuildEvery == 0 || data.hashes.empty() || whole_sequences) {
        data = SequencesData{};
        prepare_sequences_data(ep, sequence_set, data);
    } else {
        mask_motif_hashes(data, excluded.back(), params.complementary);
    }

    if (n > kMaxSplitMotifs || whole_sequences || n == 0 || counts.empty()) {
        std::fill(counts.begin(), counts.end(), 0);
        cpu_find_motifs_external(counts, candidates, data);
        return;
    }
    ep.prefix_length = std::min(ep.prefix_length, kMaxSplitPrefix);
    split_data = SequencesData{};
    prepare_sequences_data_split(ep, sequence_set, split_data);
    cpu_find_motifs_external_split(counts, candidates, data, split_data);
}

bool ImportantMotifFinder::is_reported(size_t found_index) const {
    if (!params.skip_shifted) return true;
    // The shifted test walks the found list up to the motif's own entry.
    return !hash_matches(found_hashes[found_index], std::span(found_hashes.data(), found_index + 1),
                         params.complementary);
}

void ImportantMotifFinder::find() {
    if (sequences.count == 0) {
        std::cout << "Input sequences file is empty" << std::endl;
        if (!positive_error.empty()) throw std::invalid_argument(positive_error);
        return;
    }
    check_set_size(sequences, "positive");
    if (std::none_of(sequences.lengths.begin(), sequences.lengths.end(), [](int32_t n) { return n >= 8; }))
        throw std::invalid_argument("The positive set " + params.positive_file +
                                    " has no sequence of 8 or more nucleotides, so no motif of 8 positions can occur in it");
    if (calculator_params.prefix_size != 0 || calculator_params.suffix_size != 0)
        check_engine_lengths(calculator_params.prefix_size != 0 ? calculator_params.prefix_size : 5,
                             calculator_params.suffix_size);

    send_status(commands, "starting");
    found_hashes.clear();
    found_motifs.clear();
    send_status(commands, "filter motifs");
    std::vector<uint32_t> candidates;
    generate_motif_hashes(candidates);
    if (!params.contrast_file.empty() && params.max_contrast_score > 0) {
        send_status(commands, "filter motifs by contrast sequences");
        exclude_by_contrast_sequences(candidates);
    }
    if (params.min_remaining > 0) find_motifs_iterative(candidates, true);
    find_motifs_iterative(candidates, false);
    send_finished(commands);
    send_logs(commands, name_for_float_results(results_name));
}

void ImportantMotifFinder::find_motifs_iterative(std::vector<uint32_t>& candidates, bool first_pass) {
    const auto limit_reached = [&] {
        // A negative max_results widens to a huge unsigned value and never ends a pass.
        return static_cast<uint64_t>(found_motifs.size()) >=
               static_cast<uint64_t>(static_cast<int64_t>(params.max_results));
    };
    if (limit_reached()) return;

    const double n = static_cast<double>(sequences.count);
    std::vector<uint16_t> counts;
    SequencesData data, split_data;
    std::vector<double> score_cache;
    std::vector<uint16_t> previous_counts;
    bool recalc = params.binomial;
    double reference = kNoScore;
    const double min_count = params.min_presence * n;
    const int32_t stop_count = static_cast<int32_t>(params.min_remaining * n);
    const int32_t first_length = sequences.lengths.empty() ? 0 : sequences.lengths[0];

    for (;;) {
        send_status(commands, "find motif weights: " + std::to_string(found_motifs.size()));
        Timer iteration_timer(nullptr, true);
        run_cpu_external(counts, sequences, candidates, data, split_data, found_hashes, first_pass);

        if (calculator_params.log_iterations) {
            std::cout << iteration_log_line(calculator_params, sequences.count, first_length, found_hashes.size(),
                                            iteration_timer.elapsed())
                      << std::flush;
            if (std::FILE* log = std::fopen(kIterationLogName, "a")) {
                std::fputs(iteration_log_line(calculator_params, sequences.count, first_length, found_hashes.size(),
                                              iteration_timer.elapsed())
                               .c_str(),
                           log);
                std::fclose(log);
            }
        }

        if (found_motifs.empty()) {
            if (params.min_score > 0)
                exclude_motifs_by_score_mt(params.min_score, min_count, *stat_model, candidates, counts);
        }
        if (params.binomial && score_cache.size() != candidates.size()) score_cache.resize(candidates.size(), 0.0);

        const MotifData best = find_most_important_motif(counts, candidates, *stat_model, min_count, params.binomial,
                                                         previous_counts, score_cache, recalc);
        if (params.binomial) {
            if (recalc) {
                reference = best.score;
                recalc = false;
            } else if (reference < 0) {
                recalc = true;
            } else {
                recalc = std::fabs(best.score - reference) >= kRecalcDistance;
            }
        }
        char line[128];
        std::snprintf(line, sizeof line, "recalc: %d %f %f\n", recalc ? 1 : 0, best.score, reference);
        std::cout << line << std::flush;
        if (params.binomial) previous_counts = counts;

        const double random_weight = stat_model->get_random_weight(best.hash);
        if (params.min_score > best.score) return;
        // Without a qualifying candidate (possible when min_score is 0 or below) the pass is over.
        if (best.count == 0) return;

        found_hashes.push_back(best.hash);
        found_motifs.push_back(best);
        if (is_reported(found_hashes.size() - 1))
            send_result(commands, hash_to_string(best.hash), 100.0 * best.count / n, 100.0 * random_weight / n,
                        best.score);
        write_results();
        write_results_old();
        send_logs(commands, name_for_float_results(results_name));
        if (limit_reached()) return;
        if (!first_pass) continue;

        const uint32_t remaining = calc_unique_sequence_ids(data);
        if (remaining == 0 || static_cast<int64_t>(remaining) < stop_count) return;
    }
}

void ImportantMotifFinder::write_results() const {
    std::ostringstream out;
    const double n = static_cast<double>(sequences.count);
    for (size_t i = 0; i < found_motifs.size(); ++i) {
        if (!is_reported(i)) continue;
        const MotifData& motif = found_motifs[i];
        const uint32_t presence = motif.count * 100u;
        out << hash_to_string(motif.hash) << '\t' << presence / n << '\t'
            << 100.0 * stat_model->get_random_weight(motif.hash) / n << '\t' << motif.score << '\n';
    }
    replace_results_file(name_for_float_results(results_name), out.str());
}

namespace {

// Integer column of the integer results file: truncated toward zero; a value beyond the
// integer range (an infinite score) is written as it stands.
void write_truncated(std::ostream& out, double value) {
    const double t = std::trunc(value);
    if (std::isfinite(t) && std::fabs(t) < 9.2e18)
        out << static_cast<int64_t>(t);
    else
        out << t;
}

}  // namespace

void ImportantMotifFinder::write_results_old() const {
    std::ostringstream out;
    const uint32_t n = static_cast<uint32_t>(sequences.count);
    for (size_t i = 0; i < found_motifs.size(); ++i) {
        if (!is_reported(i)) continue;
        const MotifData& motif = found_motifs[i];
        out << hash_to_string(motif.hash) << '\t' << (motif.count * 100u) / n << '\t';
        write_truncated(out, 100.0 * stat_model->get_random_weight(motif.hash) / static_cast<double>(n));
        out << '\t';
        write_truncated(out, motif.score);
        out << '\n';
    }
    replace_results_file(results_name, out.str());
}

}  // namespace octamotif
