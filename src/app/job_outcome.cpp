/*
 * Puts the result of a search into words: the summary table, the reason for its end, the
 * background, a warning and a time. The functions keep no state and choose their wording from the
 * options and the outcome passed in, so both must belong to the same job. ending_lines builds its
 * text from stop_phrase, and write_summary prints such lines unchanged below the table.
 */
#include "app/job_outcome.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "codes/conversions.hpp"
#include "report/fisher_columns.hpp"
#include "report/significance_text.hpp"
#include "stats/background_support.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/significance.hpp"

namespace octamotif {

namespace {

// A whole of 0 gives 0.0% instead of a division by zero; 3 of 8 gives 37.5%.
std::string percent(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

}  // namespace

void write_summary(std::ostream& out, const std::vector<ReportedMotif>& reported, size_t sequence_count,
                   const std::filesystem::path& report, const MotifAnnotation& annotation,
                   const std::vector<std::string>& ending) {
    const double n = static_cast<double>(sequence_count);
    out << reported.size() << (reported.size() == 1 ? " motif" : " motifs") << " in " << sequence_count
        << " sequences; report: " << report.string() << "\n";
    // The first motif decides the columns for the whole table, so the list must not mix motifs
    // with and without a control. An empty list prints no header, just the first line and the
    // ending.
    if (!reported.empty() && has_control(reported.front())) {
        // The discriminative search: presence in the control and the ratio in place of expected.
        out << "rank\tmotif\tpresence\tcontrol\tratio\t-log10 p\tE\tsites\tbest known match\n";
        // The loop variable must stay a reference: its address minus reported.data() is the index
        // handed to best_match_text. The annotation therefore has to hold its queries in the order
        // of reported. The same holds for the loop in the other branch.
        for (const ReportedMotif& motif : reported) {
            const FisherColumns c = fisher_columns(motif, static_cast<uint32_t>(sequence_count));
            out << motif.rank << '\t' << code_to_string(motif.code) << '\t' << c.presence << '\t' << c.control << '\t'
                << c.ratio << '\t' << c.score << '\t' << c.e_value << '\t' << motif.sites.size() << '\t'
                << best_match_text(annotation, static_cast<size_t>(&motif - reported.data())) << '\n';
        }
    } else if (!reported.empty()) {
        out << "rank\tmotif\tpresence\texpected\tscore\tp-value\tE-value\tsites\tbest known match\n";
        // Count and expected are divided by the number of sequences: with 200 sequences, a count
        // of 50 prints as 25.0%.
        for (const ReportedMotif& motif : reported) {
            char score[32];
            std::snprintf(score, sizeof score, "%.2f", motif.score);
            out << motif.rank << '\t' << code_to_string(motif.code) << '\t' << percent(motif.count, n) << '\t'
                << percent(motif.expected, n) << '\t' << score << '\t' << power_of_ten_text(motif.log10_p) << '\t'
                << power_of_ten_text(motif.log10_e) << '\t' << motif.sites.size() << '\t'
                << best_match_text(annotation, static_cast<size_t>(&motif - reported.data())) << '\n';
        }
    }
    for (const std::string& line : ending) out << line << "\n";
}

namespace {

// Why a pass ended, as a phrase.
std::string stop_phrase(StopReason reason, const SearchOutcome& outcome, const CliOptions& options) {
    switch (reason) {
        case StopReason::not_run: return "the search did not run";
        case StopReason::score_limit: {
            // A minimum score above 0 takes the place of the E-value limit, so the message speaks
            // of the one in force. The score is rounded to two decimals first: 12.3456 becomes
            // 1234.56, then 1235, then 12.35.
            if (options.min_score > 0)
                return "the best remaining score, " + exact_number(std::round(outcome.stop_score * 100) / 100) +
                       ", is below the minimum score " + exact_number(options.min_score);
            // The binomial score is -log10 p plus the Bonferroni term (-log10 15^8 when set).
            const double bonferroni = options.bonferroni ? -log10_tested_motifs() : 0.0;
            // Undoes the score to get back to log10 p. With the Bonferroni term, about -9.41, a
            // binomial score of 3 gives -(3 + 9.41) = -12.41; without it, -3. The limit was given
            // as an E-value, so the score itself would tell the user little. Any other score is
            // taken as a chi-square value, whose tail gives log10 p.
            const double log10_p =
                options.binomial ? -(outcome.stop_score - bonferroni) : log10_chi2_tail(outcome.stop_score);
            return "the best remaining motif's E-value, " +
                   power_of_ten_text(significance_of_log10_p(log10_p).log10_e) + ", is above the limit " +
                   exact_number(options.max_evalue);
        }
        case StopReason::motif_limit:
            return "the limit of " + std::to_string(options.max_motifs) + " reported motifs was reached (--max-motifs)";
        case StopReason::no_sequences_left:
            return "fewer than " + exact_number(options.first_pass) + "% of the sequences were left (--first-pass)";
        case StopReason::no_candidate_left:
            // The discriminative search compares with a control instead of an expected count, so
            // its message names the stop in force, either score or E-value, as well as the minimum
            // presence.
            if (options.fisher)
                return "no word was left that reaches the stop (" +
                       (options.min_score > 0 ? "score " + exact_number(options.min_score)
                                              : "E-value " + exact_number(options.max_evalue)) +
                       ") against the control while present in at least " + exact_number(options.min_presence) +
                       "% of the positives";
            return "no candidate was left that is present in more sequences than expected and in at least " +
                   exact_number(options.min_presence) + "% of them";
        case StopReason::infinite_score:
            return "the best candidate, " + outcome.refused_motif +
                   ", has probability 0 under the background (a letter it needs never occurs in the set), so its "
                   "score would be infinite; it is refused, and no motif after it is meaningful (try --background "
                   "neutral)";
    }
    // Reached just for a value without a case above. With no default label, compilers can warn
    // when a new StopReason is not handled.
    return "";
}

}  // namespace

std::vector<std::string> ending_lines(const SearchOutcome& outcome, const CliOptions& options) {
    std::string stop = "search stopped: ";
    // not_run as the first pass's reason means that there was no first pass, so the sentence
    // starts with the main search. The phrase "the search did not run" can thus come from the main
    // stop alone.
    if (outcome.first_pass_stop != StopReason::not_run)
        stop += "first pass: " + stop_phrase(outcome.first_pass_stop, outcome, options) + "; then: ";
    stop += stop_phrase(outcome.stop, outcome, options);
    std::vector<std::string> lines = {stop};
    // Without skipped copies the result is the stop line alone, so the list is never empty.
    if (outcome.skipped_shifted > 0)
        lines.push_back(std::to_string(outcome.skipped_shifted) +
                        (outcome.skipped_shifted == 1 ? " motif left out as a shifted copy of an earlier one"
                                                      : " motifs left out as shifted copies of earlier ones") +
                        " (--keep-shifted reports them)");
    return lines;
}

std::string background_text(const CliOptions& options, const std::array<double, kLetterCount>& frequencies) {
    // The neutral background is tested first, so a Markov order set along with it has no effect on
    // the text. The frequencies are used just for order 0.
    if (!options.real_frequencies) return "neutral: every letter 0.25";
    // In a chain of order 2 each letter depends on the two before it, so the words counted have 3
    // letters.
    if (options.markov_order > 0)
        return "Markov chain of order " + std::to_string(options.markov_order) + " learnt from the set, " +
               exact_number(kMarkovPseudocount) + " added to the count of every word of " +
               std::to_string(options.markov_order + 1) + " letters";
    std::string text = "letter frequencies of the set:";
    char number[32];
    // The frequencies must stand in the order of kLetters, since one index reads both; 0.25 is
    // shown as 0.250.
    for (size_t l = 0; l < kLetterCount; ++l) {
        std::snprintf(number, sizeof number, " %c %.3f", kLetters[l], frequencies[l]);
        text += number;
    }
    return text;
}

std::string markov_warning(const CliOptions& options, const std::vector<int32_t>& lengths) {
    // Neutral and order 0 backgrounds learn no longer words, so there is nothing to warn about.
    // Callers see the same empty text as for a set that is large enough.
    if (!options.real_frequencies || options.markov_order == 0) return "";
    const double observed = observations_per_word(lengths, options.markov_order);
    if (observed >= kMinObservationsPerWord) return "";
    // A result of 0 means that not even order 1 is supported, and the advice becomes the
    // nucleotide background; a result of 2 suggests --background markov2.
    const int32_t supported = highest_supported_order(lengths, options.markov_order);
    char per_word[32];
    std::snprintf(per_word, sizeof per_word, "%.1f", observed);
    return "Warning: " + options.positive_file + ": " + per_word + " observations per word of " +
           std::to_string(options.markov_order + 1) + " letters for the Markov background of order " +
           std::to_string(options.markov_order) + " (fewer than " + exact_number(kMinObservationsPerWord) +
           "); the set supports " +
           (supported == 0 ? std::string("no Markov order (use --background nucleotide)")
                           : "order " + std::to_string(supported) + " at most (--background markov" +
                                 std::to_string(supported) + ")");
}

std::string utc_time_text(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r fills the local struct, whereas gmtime returns a pointer to storage shared by the
    // whole process.
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

}  // namespace octamotif
