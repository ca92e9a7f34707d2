/*
 * Turns a job's options back into an argument list, stores that list as JSON and reads it back,
 * and quotes words for a shell. rerun_arguments spells out settings such as strands and score, so
 * a rerun does not lean on their defaults. rerun_file_text and parse_rerun_file share kFormat, so
 * a text with another format entry is refused. Nothing is kept between calls.
 */
#include "app/rerun_file.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace octamotif {

namespace {

constexpr const char* kFormat = "octamotif rerun 1";  // the "format" entry; a later layout gets a new number
constexpr const char* kShellSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./=:,+-@%";

}  // namespace

std::vector<std::string> rerun_arguments(const CliOptions& options, const JobPaths& paths) {
    std::vector<std::string> args;
    const auto add = [&args](const std::string& option, const std::string& value) {
        args.push_back(option);
        args.push_back(value);
    };
    add("--strands", options.complementary ? "both" : "forward");
    add("--score", options.fisher ? "fisher" : options.binomial ? "binomial" : "chi2");
    // real_frequencies is tested first: when it is off the result is "neutral" whatever
    // markov_order holds. Otherwise order 0 gives "nucleotide" and order 3 gives "markov3".
    add("--background", !options.real_frequencies   ? "neutral"
                        : options.markov_order == 0 ? "nucleotide"
                                                    : "markov" + std::to_string(options.markov_order));
    // A positive min_score takes precedence and max_evalue is then left out, so exactly one of the
    // two thresholds is written.
    if (options.min_score > 0)
        add("--min-score", exact_number(options.min_score));
    else
        add("--max-evalue", exact_number(options.max_evalue));
    if (options.bonferroni) args.push_back("--bonferroni");
    add("--max-random-presence", exact_number(options.max_random_presence));
    add("--min-presence", exact_number(options.min_presence));
    add("--max-motifs", std::to_string(options.max_motifs));
    add("--first-pass", exact_number(options.first_pass));
    args.push_back(options.skip_shifted ? "--skip-shifted" : "--keep-shifted");
    if (!paths.genome.empty()) {
        add("--genome", paths.genome);
        add("--width", std::to_string(options.width));
    }
    if (options.mask_lowercase) args.push_back("--mask-lowercase");
    if (!paths.control.empty()) {
        add(options.control_peaks_file.empty() ? "--control" : "--control-peaks", paths.control);
        // Fisher's test takes the control as its other side, not as a filter.
        if (!options.fisher) add("--max-control-score", exact_number(options.max_control_score));
    } else if (options.fisher) {
        add("--seed", std::to_string(options.seed));
        add("--shuffle-order", std::to_string(options.shuffle_order));
        add("--shuffle-copies", std::to_string(options.shuffle_copies));
    }
    if (!paths.cache.empty()) add("--cache", paths.cache);
    // The known-motif and motif-file options are carried over as they were given.
    for (size_t i = 0; i < options.arguments.size(); ++i) {
        const std::string& arg = options.arguments[i];
        // Words after "--" are positional, so a file name there that looks like an option must not
        // be picked up.
        if (arg == "--") break;
        for (const char* option : {"--known", "--min-overlap", "--dist", "--formats"}) {
            const std::string name = option;
            // Both spellings come out as two words: "--dist=5" and "--dist 5" each become
            // "--dist", "5". In the second form ++i also consumes the value, so it is not examined
            // as an option itself.
            if (arg.rfind(name + "=", 0) == 0)
                add(name, arg.substr(name.size() + 1));
            else if (arg == name && i + 1 < options.arguments.size())
                add(name, options.arguments[++i]);
        }
    }
    // A peak file is the value of its own option, so this form ends without a positional argument.
    if (!options.peaks_file.empty()) {
        add("--peaks", paths.positive);
        return args;
    }
    args.push_back("--");
    args.push_back(paths.positive);
    return args;
}

std::string rerun_file_text(const std::vector<std::string>& arguments) {
    return nlohmann::json{{"format", kFormat}, {"arguments", arguments}}.dump(2) + "\n";
}

std::vector<std::string> parse_rerun_file(const std::string& text, const std::string& file) {
    // The JSON library's errors name a position only; the message names the file as well.
    try {
        const nlohmann::json job = nlohmann::json::parse(text);
        // A missing "format" reads as an empty string and fails the comparison like a wrong one. A
        // "format" that is not a string makes value() throw, which ends in the JSON handler below.
        if (!job.is_object() || job.value("format", std::string()) != kFormat)
            throw std::invalid_argument("no \"format\": \"" + std::string(kFormat) + "\" entry");
        // at() throws when the entry is missing and get() when it is not an array of strings; both
        // are JSON exceptions.
        return job.at("arguments").get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& e) {
        // An exception thrown from a handler is not caught by the handler next to it, so the file
        // name is prefixed once.
        throw std::invalid_argument("Cannot rerun " + file + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("Cannot rerun " + file + ": " + e.what());
    }
}

std::string shell_command_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        // An empty word has no unsafe character but still needs quotes, or the shell would drop
        // it.
        if (!word.empty() && word.find_first_not_of(kShellSafe) == std::string::npos) {
            line += word;
            continue;
        }
        line += '\'';
        // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace octamotif
