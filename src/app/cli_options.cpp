/*
 * Turns command-line arguments into a checked CliOptions record, and that record into the settings
 * a search takes. A table maps each option name to whether it takes a value and to a function that
 * checks and stores it. parse_cli_options splits the arguments by that table, applies the options
 * in the order given, and only then checks which of them go together, since those checks need the
 * final values. What is refused here raises UsageError, so the caller gets no partly checked
 * record. ini_settings and discriminative_params divide a finished record between two settings
 * records, with stop_score reducing the two ways of giving the stop to one score.
 */
#include "app/cli_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "codes/conversions.hpp"
#include "config/init_ini.hpp"
#include "finder/results_output.hpp"
#include "stats/significance.hpp"

namespace octamotif {

namespace {

// Compared with a single digit character in --background, so it must stay at 9 or below. The error
// message and the help text spell out markov4 themselves and have to change with it.
constexpr int32_t kMaxMarkovOption = 4;
constexpr int64_t kMaxWidth = 100000000;  // a window larger than any chromosome arm is a typing error

// The allowed text is written to follow the word "use", as in "--strands: 'up' is not allowed; use
// both or forward". Being noreturn, it lets callers go on to use the value without a return after
// the call.
[[noreturn]] void bad_value(const std::string& option, const std::string& value, const std::string& allowed) {
    throw UsageError(option + ": '" + value + "' is not allowed; use " + allowed);
}

// A whole-string finite real number.
bool parse_real(const std::string& text, double& value) {
    // from_chars skips no leading blanks, takes no '+' sign and ignores the locale, so " 5", "+5"
    // and "0,5" are all refused.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The end test refuses trailing text: "30%" stops at the percent sign. The finiteness test is
    // needed because from_chars reads "inf" and "nan" as valid numbers.
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// low_open excludes the lower bound itself: with low 0, "0" is refused when it is true and
// accepted when it is false. The upper bound is always included, and passing INFINITY for it means
// no upper limit, because parse_real has already refused infinite values.
double real_in(const std::string& option, const std::string& text, double low, bool low_open, double high,
               const std::string& allowed) {
    double value = 0;
    // parse_real must come first: it refuses NaN, for which each of the range comparisons would be
    // false, letting it through as if it were in range.
    if (!parse_real(text, value) || value < low || (low_open && value == low) || value > high)
        bad_value(option, text, allowed);
    return value;
}

// A whole number from low to high written as nothing else.
int64_t whole_in(const std::string& option, const std::string& text, int64_t low, int64_t high,
                 const std::string& allowed) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // An empty text and one too large for 64 bits both set ec, while "7.5" or "1e3" leaves ptr
    // before the end. The range is tested on the 64-bit value, so callers can narrow the result
    // after choosing bounds that fit their type.
    if (ec != std::errc() || ptr != end || value < low || value > high) bad_value(option, text, allowed);
    return value;
}

// One row of the option table: what the splitter needs to know about an option, and what to do
// once its value is known.
struct OptionSpec {
    // When false, the option stands alone and its apply function ignores the value argument.
    bool takes_value;
    // Gets the option name as well as the value so that error messages can name the option.
    // Repeating an option runs this again, so the last value wins.
    std::function<void(CliOptions&, const std::string& option, const std::string& value)> apply;
};

// Built on the first call and kept for the rest of the run. The functions capture nothing and
// write only to the CliOptions passed in, so one table serves repeated parses. Keys must be
// unique: a name listed twice would silently keep just one of its entries.
const std::map<std::string, OptionSpec>& option_table() {
    // One entry per option reads better than the formatter's nesting.
    // clang-format off
    static const std::map<std::string, OptionSpec> table = {
        {"--control", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // An empty file name means "not given" in the checks of parse_cli_options, so an
             // empty value has to be refused here, or the option would be dropped without a word.
             // The same holds for the peak, genome and rerun options.
             if (v.empty()) bad_value(opt, v, "a FASTA file");
             o.control_file = v;
         }}},
        {"--peaks", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "a BED or narrowPeak file");
             o.peaks_file = v;
         }}},
        {"--control-peaks", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "a BED or narrowPeak file");
             o.control_peaks_file = v;
         }}},
        {"--genome", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "a genome FASTA file (plain or bgzip)");
             o.genome_file = v;
         }}},
        {"--width", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             int64_t value = 0;
             const char* end = v.data() + v.size();
             const auto [ptr, ec] = std::from_chars(v.data(), end, value);
             // Tested here and not through whole_in because the accepted values have a gap: 0,
             // then 8 to kMaxWidth. This step refuses malformed, negative and too large values.
             if (ec != std::errc() || ptr != end || value < 0 || value > kMaxWidth)
                 bad_value(opt, v, "a whole number of nucleotides from 8 to " + std::to_string(kMaxWidth) +
                                       ", or 0 to keep each peak as it is");
             // Values 1 to 7 get their own message, since such a window cannot hold one motif of 8
             // positions: 7 is refused, 8 accepted.
             if (value > 0 && value < 8) bad_value(opt, v, "at least 8, the motif length, or 0 to keep each peak");
             o.width = value;
         }}},
        {"--mask-lowercase", {false, [](CliOptions& o, const std::string&, const std::string&) {
             o.mask_lowercase = true;
         }}},
        {"--max-control-score", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // Zero is refused because max_control_score == 0.0 is how the later checks recognise
             // that the option is absent.
             o.max_control_score = real_in(opt, v, 0, true, INFINITY, "a number above 0");
         }}},
        {"--strands", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v == "both") o.complementary = true;
             else if (v == "forward") o.complementary = false;
             else bad_value(opt, v, "both or forward");
         }}},
        {"--min-score", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // Must be above 0: stop_score takes a min_score of 0 to mean that the E-value sets
             // the stop.
             o.min_score = real_in(opt, v, 0, true, INFINITY, "a number above 0");
         }}},
        {"--max-evalue", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.max_evalue = real_in(opt, v, 0, true, INFINITY, "a number above 0");
         }}},
        {"--rerun", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "an output folder of an earlier job");
             o.rerun_dir = v;
         }}},
        {"--max-random-presence", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // The value stays a percentage: "30" is stored as 30, not 0.3. Zero is excluded here,
             // while --min-presence accepts it as no minimum.
             o.max_random_presence = real_in(opt, v, 0, true, 100, "a percentage above 0 and at most 100");
         }}},
        {"--min-presence", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.min_presence = real_in(opt, v, 0, false, 100, "a percentage from 0 to 100");
         }}},
        {"--background", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // Each accepted value writes both fields, so a repeated --background leaves nothing
             // of the earlier one, such as a Markov order under "neutral".
             if (v == "neutral") {
                 o.real_frequencies = false;
                 o.markov_order = 0;
             } else if (v == "nucleotide") {
                 o.real_frequencies = true;
                 // "markov" is 6 letters, so a valid name has exactly 7 and its order is the
                 // character at index 6. For "markov3" that is '3', and '3' - '0' gives 3;
                 // "markov0", "markov5" and "markov12" fall through to the error.
                 o.markov_order = 0;
             } else if (v.size() == 7 && v.rfind("markov", 0) == 0 && v[6] >= '1' && v[6] <= '0' + kMaxMarkovOption) {
                 o.real_frequencies = true;
                 o.markov_order = v[6] - '0';
             } else {
                 bad_value(opt, v, "neutral, nucleotide or markov1 to markov4");
             }
         }}},
        {"--score", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // Assigned for each value, so that a later --score chi2 undoes an earlier --score
             // fisher.
             o.fisher = v == "fisher";
             // Fisher's score also sets binomial, because both are -log10 of a probability and
             // stop_score picks the scale of the stop by this flag.
             if (v == "binomial" || v == "fisher") o.binomial = true;
             else if (v == "chi2") o.binomial = false;
             else bad_value(opt, v, "binomial, chi2 or fisher");
         }}},
        {"--seed", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             uint64_t value = 0;
             const char* end = v.data() + v.size();
             const auto [ptr, ec] = std::from_chars(v.data(), end, value);
             // Parsing into an unsigned type refuses a minus sign, and 2^64 or more is reported as
             // out of range instead of wrapping round.
             if (v.empty() || ec != std::errc() || ptr != end) bad_value(opt, v, "a whole number from 0 to 2^64 - 1");
             o.seed = value;
         }}},
        {"--shuffle-order", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // The length test comes first, so an empty value is refused before v[0] is compared,
             // and "12" is not taken for 1.
             if (v.size() != 1 || v[0] < '1' || v[0] > '3') bad_value(opt, v, "1, 2 or 3 (letters whose counts the shuffle keeps)");
             o.shuffle_order = v[0] - '0';
         }}},
        {"--shuffle-copies", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.shuffle_copies = static_cast<int32_t>(whole_in(opt, v, 1, 100, "a whole number from 1 to 100"));
         }}},
        {"--max-motifs", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // Zero is a valid value with a meaning of its own, no limit, and is passed on as 0.
             // The upper bound keeps the narrowing to 32 bits exact.
             o.max_motifs = static_cast<int32_t>(
                 whole_in(opt, v, 0, 1000000, "a whole number from 1 to 1000000, or 0 for no limit"));
         }}},
        {"--first-pass", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.first_pass = real_in(opt, v, 0, false, 100, "a percentage from 0 (no first pass) to 100");
         }}},
        {"--bonferroni", {false, [](CliOptions& o, const std::string&, const std::string&) { o.bonferroni = true; }}},
        {"--skip-shifted", {false, [](CliOptions& o, const std::string&, const std::string&) {
             // This option and --keep-shifted write the same field, so when both are given the
             // later one decides.
             o.skip_shifted = true;
         }}},
        {"--keep-shifted", {false, [](CliOptions& o, const std::string&, const std::string&) {
             o.skip_shifted = false;
         }}},
        {"--cache", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "a file name");
             o.cache_file = v;
         }}},
        {"--out", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             if (v.empty()) bad_value(opt, v, "a directory name");
             o.out_dir = v;
         }}},
        {"--force", {false, [](CliOptions& o, const std::string&, const std::string&) { o.force = true; }}},
        {"--known", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             // The three known-motif options share one function, which tells them apart by the
             // option name and does the checking of their values.
             apply_known_option(o.known, opt, v);
         }}},
        {"--min-overlap", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             apply_known_option(o.known, opt, v);
         }}},
        {"--dist", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             apply_known_option(o.known, opt, v);
         }}},
        {"--formats", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.formats = parse_formats(opt, v);
         }}},
        {"--no-progress", {false, [](CliOptions& o, const std::string&, const std::string&) { o.progress = false; }}},
        {"--threads", {true, [](CliOptions& o, const std::string& opt, const std::string& v) {
             o.threads = static_cast<uint32_t>(whole_in(opt, v, 1, 1024, "a whole number from 1 to 1024"));
         }}},
    };
    // clang-format on
    return table;
}

}  // namespace

// Works in a fixed order: help and version, splitting, applying values, the rerun case, then the
// combinations. A malformed value is therefore reported before a bad combination, and only the
// first fault found is reported.
CliOptions parse_cli_options(const std::vector<std::string>& args) {
    CliOptions options;
    // Stored before any early return, so the record holds the arguments as given in every mode.
    options.arguments = args;
    // --help and --version answer whatever else the command line holds.
    if (asks_for(args, {"--help", "-h"})) {
        options.mode = CliOptions::Mode::help;
        return options;
    }
    if (asks_for(args, {"--version"})) {
        options.mode = CliOptions::Mode::version;
        return options;
    }
    // The splitter knows no options itself and asks this function whether a name is known and
    // whether the next piece belongs to it.
    const SplitCommandLine split = split_command_line(args, [](const std::string& name) {
        const auto option = option_table().find(name);
        if (option == option_table().end()) return OptionArity::unknown;
        return option->second.takes_value ? OptionArity::takes_value : OptionArity::flag;
    });
    const std::vector<std::string>& positional = split.positional;
    std::vector<std::string> given;  // option names in command-line order
    for (const GivenOption& option : split.options) {
        // at() throws std::out_of_range for a name missing from the table, so this relies on the
        // splitter returning names exactly as the table spells them.
        option_table().at(option.name).apply(options, option.name, option.value);
        // The names are kept because a value alone cannot show that an option was given: "--seed
        // 1985" stores the same number as the default.
        given.push_back(option.name);
    }
    // Tested before the other combinations, which would otherwise demand a POSITIVE.fa that a
    // rerun does not have.
    if (!options.rerun_dir.empty()) {
        // rerun.json holds everything else; only the progress line and the number of workers are
        // the caller's to choose.
        for (const std::string& name : given)
            if (name != "--rerun" && name != "--no-progress" && name != "--threads")
                throw UsageError("--rerun takes its options from the folder's rerun.json; " + name +
                                 " cannot be added");
        if (!positional.empty())
            throw UsageError("--rerun takes its input from the folder's rerun.json, got also '" + positional[0] + "'");
        options.mode = CliOptions::Mode::rerun;
        return options;
    }
    const auto was_given = [&given](const char* name) {
        return std::find(given.begin(), given.end(), name) != given.end();
    };
    // Goes by the names and not by the values, since max_evalue has a default and would look set
    // in each run.
    if (was_given("--min-score") && was_given("--max-evalue"))
        throw UsageError(
            "--min-score and --max-evalue set the same stop on two scales (E = p x 15^8); give one of them");
    // Exactly one source of positives is accepted. With peaks, positive_file is left unset here.
    if (!options.peaks_file.empty()) {
        if (!positional.empty())
            throw UsageError("give POSITIVE.fa or --peaks, not both (got '" + positional[0] + "' and --peaks)");
        if (options.genome_file.empty()) throw UsageError("--peaks needs --genome FASTA, the genome the peaks lie in");
    } else {
        if (positional.empty()) throw UsageError("no POSITIVE.fa given (or --peaks FILE --genome FASTA)");
        if (positional.size() > 1) throw UsageError("one POSITIVE.fa expected, got also '" + positional[1] + "'");
        options.positive_file = positional[0];
    }
    if (!options.control_peaks_file.empty() && options.genome_file.empty())
        throw UsageError("--control-peaks needs --genome FASTA, the genome the peaks lie in");
    if (!options.control_peaks_file.empty() && !options.control_file.empty())
        throw UsageError("give --control or --control-peaks, not both");
    // After this test a genome implies at least one peak file, so the --width test below need only
    // look at the genome.
    if (!options.genome_file.empty() && options.peaks_file.empty() && options.control_peaks_file.empty())
        throw UsageError("--genome needs --peaks FILE or --control-peaks FILE");
    if (was_given("--width") && options.genome_file.empty())
        throw UsageError("--width applies to peaks; give --peaks FILE --genome FASTA");
    if (options.control_peaks_file == kStandardInputName || options.peaks_file == kStandardInputName)
        throw UsageError("--peaks and --control-peaks cannot be '-' (standard input); give peak files as files");
    if (options.fisher && !options.control_peaks_file.empty())
        throw UsageError("--control-peaks does not go with --score fisher; give the control set as --control FILE");
    // One flag for the three shuffle options, used twice: to refuse them without Fisher's test,
    // and to refuse them with it when a control file is given.
    const bool shuffle_set = was_given("--seed") || was_given("--shuffle-order") || was_given("--shuffle-copies");
    if (!options.fisher && shuffle_set)
        throw UsageError("--seed, --shuffle-order and --shuffle-copies shape the shuffled control of --score fisher");
    // This branch returns on its own because the rules for a control set differ: here --control
    // stands without --max-control-score, while the checks after the branch require the two
    // together.
    if (options.fisher) {
        if (options.max_control_score != 0.0)
            throw UsageError(
                "--max-control-score does not go with --score fisher: the control set is the other side "
                "of Fisher's test, not a filter; leave it out");
        if (options.bonferroni)
            throw UsageError(
                "--bonferroni does not go with --score fisher: its E-value already counts all 15^8 "
                "words; set the stop with --max-evalue or --min-score");
        if (!options.control_file.empty() && shuffle_set)
            throw UsageError(
                "--seed, --shuffle-order and --shuffle-copies shape a shuffled control; with --control "
                "FILE nothing is shuffled, so leave them out");
        // The background cap is what hides words in long sequences: off unless asked for.
        if (!was_given("--max-random-presence")) options.max_random_presence = 100.0;
        // The stop stays E <= 0.05 (stop_score): Fisher's score is -log10 p, as the binomial one.
        return options;
    }
    if (!options.control_peaks_file.empty()) {
        // The control set is checked like --control.
        if (options.max_control_score == 0.0)
            throw UsageError(
                "--control-peaks needs --max-control-score X: candidates scoring above X in the control "
                "set are dropped");
    }
    if (!options.control_file.empty() && options.max_control_score == 0.0)
        throw UsageError(
            "--control needs --max-control-score X: candidates scoring above X in the control set are dropped");
    // The reverse of the two checks above: a limit without a control set would have nothing to act
    // on.
    if (options.control_file.empty() && options.control_peaks_file.empty() && options.max_control_score != 0.0)
        throw UsageError("--max-control-score needs --control FILE (or --control-peaks FILE)");
    return options;
}

std::string usage_line() { return "usage: octamotif [options] POSITIVE.fa   (octamotif --help lists the options)"; }

// The defaults and ranges are typed out by hand, not taken from the option table, so a change to
// an option has to be made in both places. The raw strings are printed as they stand, blank lines
// and indentation included, with the known-motif options inserted between them.
std::string help_text() {
    return std::string("octamotif ") + kVersion + R"( - de novo discovery of degenerate 8-position IUPAC DNA motifs

usage: octamotif [options] POSITIVE.fa
       octamotif [options] --peaks PEAKS.bed --genome GENOME.fa
       octamotif --rerun DIR  (the job of DIR/rerun.json again, remaking every file of DIR)
       octamotif              (no arguments: the job of init.ini and params.json in this directory)

Finds 8-position IUPAC motifs that occur in more sequences of POSITIVE.fa than the background
explains, one after another, and writes to the output directory: motifs.meme (MEME motif format),
sites.tsv, known.tsv (the known motifs each one resembles), report.html, the classic results
a.txt and a1.txt, log.txt, and rerun.json, with which `octamotif --rerun DIR` runs the same job
again. `octamotif compare MOTIFS` compares the motifs of any motif file with the known motifs.

Search:
  --strands both|forward        strands counted (default both)
  --max-evalue E                stop when the best motif's E-value (p-value x 15^8) is above E
                                (default 0.05)
  --min-score X                 stop when the best score is below X instead (the same stop on the
                                score's scale; give one of the two)
  --score binomial|chi2|fisher  score: -log10 binomial tail probability, chi-squared, or -log10 of
                                Fisher's exact test against a control set (default binomial)
  --bonferroni                  scores carry the Bonferroni correction for all 15^8 motifs
  --background neutral|nucleotide|markov1..markov4
                                background: all letters 0.25, the set's nucleotide frequencies,
                                or a Markov chain of order 1 to 4 of the set (default nucleotide)
  --max-random-presence PCT     candidates present by chance in at most PCT% of sequences (default 30)
  --min-presence PCT            motifs present in at least PCT% of sequences (default 0)
  --max-motifs N                stop after N reported motifs (shifted copies left out do not
                                count); 0: no limit (default 10)
  --first-pass PCT              first leave out whole sequences holding a found motif, until fewer
                                than PCT% remain (default 0: no first pass)
  --skip-shifted                leave out of the results motifs that are an earlier one shifted by
                                one position (default)
  --keep-shifted                report them too
  --control FILE                control set (FASTA) ...
  --max-control-score X         ... candidates scoring above X in it are dropped

Input:
  POSITIVE.fa                   FASTA, plain, gzip or bgzip (told by content); '-' reads standard input
  --peaks FILE                  instead of POSITIVE.fa: peaks (BED3 or wider, BED6 with strand,
                                narrowPeak with summit; plain or compressed) ...
  --genome FASTA                ... in this genome (plain or bgzip; its .fai/.gzi index is used, or
                                built next to it when that folder is writable, else in memory)
  --width W                     windows of W nucleotides around each summit (the centre without
                                one); 0 keeps each peak as it is (default 200)
  --control-peaks FILE          control set as peaks in the same genome (with --max-control-score)
  --mask-lowercase              leave lower-case (soft-masked) letters out, as N is; by default
                                case is ignored
  A window of 8 holding N or another IUPAC letter (or a masked letter) is not counted; the
  report gives how many such letters the sets hold.

Discriminative search (--score fisher): every word scored by Fisher's exact test of its presence
in POSITIVE.fa against the control set; stops when E = p x 15^8 is above --max-evalue (0.05),
or -log10 p below --min-score; --max-random-presence is off unless given.
  --control FILE                control set (FASTA, any lengths); without it, shuffled copies of
                                the positives that keep every sequence's k-let counts (control.fa)
  --shuffle-order K             k of the k-lets kept, 1 to 3 (default 2: dinucleotides)
  --shuffle-copies N            shuffled copies of each positive sequence (default 1)
  --seed S                      seed of the shuffle (default 1985); the same seed, the same control

Known motifs:
)" + known_options_help() +
           R"(
Files and display:
  --out DIR                     output directory (default octamotif_out)
  --force                       replace the results of an earlier job in DIR
  --formats LIST                motif files written: meme, jaspar, transfac, homer, separated by
                                commas (default meme; motifs.meme, .jaspar, .transfac, .motif)
  --cache FILE                  candidate list cache: read when FILE exists, written where nothing
                                is, with FILE.settings; a cache made with other strands, background
                                or random presence is refused
  --rerun DIR                   run the job of DIR/rerun.json again, remaking every file of DIR
  --no-progress                 no progress line on standard error (shown only on a terminal)
  --threads N                   workers of each parallel step (default: one per core it may run on);
                                the motifs found do not depend on it
  --help, --version

Input paths are taken relative to the current directory; - reads standard input.
Exit status: 0 done, 1 error, 2 bad command line.
)";
}

// The paths come from the caller and not from the options, which hold no positive file when the
// input is peaks. Fisher's test has no field here: such a job shows as binomial, and
// discriminative_params carries the rest, so both records are needed to describe it.
IniSettings ini_settings(const CliOptions& options, const std::string& positive_path, const std::string& control_path) {
    IniSettings settings;
    settings.complementary = options.complementary;
    // The stop is stored as a score whichever way it was given; the E-value itself is not passed
    // on.
    settings.min_score = stop_score(options);
    settings.max_random_presence = options.max_random_presence;
    settings.min_presence = options.min_presence;
    settings.positive_file = positive_path;
    settings.real_frequencies = options.real_frequencies;
    settings.binomial = options.binomial;
    settings.max_results = options.max_motifs;
    settings.markov_order = options.markov_order;
    settings.min_remaining = options.first_pass;
    settings.contrast_file = control_path;
    settings.max_contrast_score = options.max_control_score;
    settings.bonferroni = options.bonferroni;
    settings.results_file = kResultsFile;
    settings.integer_results = true;
    settings.skip_shifted = options.skip_shifted;
    return settings;
}

// The seed, order and copies are filled in even when enabled is false. In a parsed record they
// then hold their defaults, as the parser refuses these options without Fisher's test.
DiscriminativeParams discriminative_params(const CliOptions& options) {
    DiscriminativeParams d;
    d.enabled = options.fisher;
    d.seed = options.seed;
    d.shuffle_order = options.shuffle_order;
    d.shuffle_copies = options.shuffle_copies;
    return d;
}

// A positive min_score wins; otherwise max_evalue is converted to the scale of the chosen score.
// For E = 0.05 over 15^8 = 2562890625 words, p is 0.05 / 2562890625 = 1.95e-11, which is 10.71 as
// -log10 p.
double stop_score(const CliOptions& options) {
    if (options.min_score > 0) return options.min_score;
    // The correction is a negative shift: for 15^8 codes it is -9.41. The stop has to be worked
    // out with the same shift as the scores it is compared with, or the search would end at a
    // different E-value.
    const double bonferroni = options.bonferroni ? -std::log10(static_cast<double>(kFullCodeCount)) : 0.0;
    return min_score_for_e_value(options.max_evalue, options.binomial, bonferroni);
}

}  // namespace octamotif
