#include "app/options_job.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/job_outcome.hpp"
#include "app/rerun_file.hpp"
#include "base/atomic_file.hpp"
#include "base/folder_lock.hpp"
#include "candidates/cache_plan.hpp"
#include "codes/conversions.hpp"
#include "codes/shifted_motifs.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "finder/important_motif_finder.hpp"
#include "input/fasta_reader.hpp"
#include "input/input_warnings.hpp"
#include "input/set_input.hpp"
#include "motifs/motif_annotation.hpp"
#include "motifs/motif_file.hpp"
#include "report/genome_sites.hpp"
#include "report/html_report.hpp"
#include "report/known_report.hpp"
#include "report/meme_format.hpp"
#include "report/motif_sites.hpp"
#include "stats/markov_stat_model.hpp"
#include "stats/significance.hpp"

namespace octamotif {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMemeFile = "motifs.meme";
constexpr const char* kSitesFile = "sites.tsv";
constexpr const char* kReportFile = "report.html";
constexpr const char* kLogFile = "log.txt";
constexpr const char* kStandardInputPath = "/dev/stdin";
// A job writes its files into a folder of its own inside the output folder and moves them to
// their names only once all are complete. The name is unpredictable and the folder private.
constexpr const char* kStagingPrefix = ".octamotif-job-";
constexpr const char* kKnownFile = "known.tsv";
constexpr const char* kMotifFileStem = "motifs";                 // motifs.meme, motifs.jaspar, ...
constexpr const char* kStandardInputFile = "standard_input.fa";  // a copy of the positive set read from standard input

fs::path absolute_path(const std::string& path) { return fs::absolute(fs::path(path)).lexically_normal(); }

// init.ini reads the first word of a line: a path with white space cannot go there.
bool fits_init_ini(const fs::path& positive, const fs::path& control) {
    return positive.string().find_first_of(kWhiteSpace) == std::string::npos &&
           control.string().find_first_of(kWhiteSpace) == std::string::npos;
}

// The path the job reads for an input given on the command line ("-": standard input).
std::string read_path(const std::string& given) { return given == kStandardInputName ? kStandardInputPath : given; }

// The files this job writes in its output folder: the listed ones (the copy of standard input
// only when it reads from there; a rerun reads that copy and leaves it), and control.fa with a
// shuffled control.
std::vector<std::string> job_file_names(const CliOptions& options) {
    std::vector<std::string> names = output_file_names();
    if (options.positive_file != kStandardInputName) std::erase(names, std::string(kStandardInputFile));
    if (options.fisher && options.control_file.empty()) names.push_back(kShuffledControlFile);
    return names;
}

// An input inside the output folder under the name of a file the job writes would be replaced by
// the job's own file: refused, whatever --force says.
void check_input_is_no_output(const std::string& option, const std::string& given, const fs::path& dir,
                              const std::vector<std::string>& names) {
    if (given.empty() || given == kStandardInputName) return;
    std::error_code error;
    for (const std::string& name : names) {
        // The same path, or another path to the same file (a link, a hard link).
        if (absolute_path(given) == dir / name || fs::equivalent(fs::path(given), dir / name, error))
            throw UsageError(option + ": '" + given + "' is the file " + name +
                             " of --out, which the job writes; move it, or use another --out");
    }
}

// Creates the output folder when it is missing; throws UsageError when it is no folder.
void make_out_dir(const CliOptions& options, const fs::path& dir) {
    std::error_code error;
    const fs::file_status status = fs::status(dir, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw UsageError("--out: '" + options.out_dir + "' exists and is not a directory");
        return;
    }
    fs::create_directories(dir, error);
    // The command line is right; the system refused (permissions, a read-only disk).
    if (error) throw std::runtime_error("--out: cannot create '" + options.out_dir + "': " + error.message());
}

// Refuses a folder that holds an earlier job's files, unless forced. Called with the folder locked.
void check_earlier_results(const CliOptions& options, const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<std::string> earlier;
    // A link counts as the file itself, dangling or not.
    for (const std::string& name : names)
        if (fs::exists(fs::symlink_status(dir / name))) earlier.push_back(name);
    if (earlier.empty() || options.force) return;
    std::string list;
    for (const std::string& name : earlier) list += (list.empty() ? "" : ", ") + name;
    // report.html is the last file a job puts in place: without it the earlier job did not finish.
    const bool finished = fs::exists(fs::symlink_status(dir / kReportFile));
    throw UsageError("--out: '" + options.out_dir + "' holds " +
                     (finished ? "results of an earlier job (" : "the files of an earlier job that did not finish (") +
                     list + "); use --force to replace them, or another --out");
}

// The folder a job writes into before its files are complete; removed with the object unless the
// files were moved out. Stale ones of killed jobs are removed before a new one is made (the
// output folder is locked then).
class StagingDir {
public:
    explicit StagingDir(const fs::path& out_dir) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(out_dir, ignored))
            if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0 &&
                entry.symlink_status().type() == fs::file_type::directory)
                fs::remove_all(entry.path(), ignored);
        std::string pattern = (out_dir / (std::string(kStagingPrefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot write in " + out_dir.string() + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~StagingDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes one output file into the staging folder; a failure names the file's final path and why.
void write_output(const StagingDir& staging, const fs::path& out_dir, const std::string& name,
                  const std::string& text) {
    const std::string staged = (staging.path() / name).string();
    std::string error = replace_file(staged, text);
    if (error.empty()) return;
    const std::string prefix = "Cannot write " + staged + ": ";
    if (error.rfind(prefix, 0) == 0) error = error.substr(prefix.size());
    throw std::runtime_error("Cannot write " + (out_dir / name).string() + ": " + error);
}

// Puts the complete files of the staging folder in place: each one renamed over its name (a link
// there is replaced, not followed); an earlier job's file this job did not write again is removed.
void move_outputs(const StagingDir& staging, const fs::path& out_dir, const std::vector<std::string>& names) {
    std::vector<std::string> order = names;
    // report.html last: its presence says that the job finished.
    std::stable_partition(order.begin(), order.end(), [](const std::string& name) { return name != kReportFile; });
    for (const std::string& name : order) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(staging.path() / name)))
            fs::rename(staging.path() / name, out_dir / name, error);
        else if (fs::exists(fs::symlink_status(out_dir / name)))
            fs::remove(out_dir / name, error);
        if (error) throw std::runtime_error("Cannot write " + (out_dir / name).string() + ": " + error.message());
    }
}

std::string two_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::vector<std::pair<std::string, std::string>> settings_of(const CliOptions& options) {
    std::vector<std::pair<std::string, std::string>> settings;
    settings.emplace_back("Strands", options.complementary ? "both" : "forward");
    std::string background = "neutral (all letters 0.25)";
    if (options.real_frequencies)
        background = options.markov_order == 0 ? "nucleotide frequencies of the set"
                                               : "Markov chain of order " + std::to_string(options.markov_order);
    settings.emplace_back("Background", background);
    if (options.fisher)
        settings.emplace_back("Score", "Fisher's exact test against the control set (-log10 p; E = p x 15^8)");
    else
        settings.emplace_back("Score",
                              std::string(options.binomial ? "binomial (-log10 tail probability)" : "chi-squared") +
                                  (options.bonferroni ? ", Bonferroni correction" : ""));
    if (options.min_score > 0)
        settings.emplace_back("Minimum score", exact_number(options.min_score));
    else
        settings.emplace_back("Maximum E-value",
                              exact_number(options.max_evalue) + " (score " + two_decimals(stop_score(options)) + ")");
    settings.emplace_back("Maximum presence by chance", exact_number(options.max_random_presence) + "%");
    settings.emplace_back("Minimum presence", exact_number(options.min_presence) + "%");
    settings.emplace_back("Maximum motifs",
                          options.max_motifs == 0 ? "no limit" : std::to_string(options.max_motifs) + " reported");
    settings.emplace_back("First pass",
                          options.first_pass == 0
                              ? "off"
                              : "until fewer than " + exact_number(options.first_pass) + "% of sequences remain");
    settings.emplace_back("Shifted motifs", options.skip_shifted ? "left out" : "kept");
    settings.emplace_back("Known motifs", known_source_text(options.known.source));
    if (options.fisher)
        settings.emplace_back("Control set",
                              !options.control_file.empty()
                                  ? options.control_file
                                  : std::string(kShuffledControlFile) + ": " + std::to_string(options.shuffle_copies) +
                                        " shuffled cop" + (options.shuffle_copies == 1 ? "y" : "ies") +
                                        " of the positives keeping their " + std::to_string(options.shuffle_order) +
                                        "-let counts, seed " + std::to_string(options.seed));
    else if (!options.control_file.empty())
        settings.emplace_back("Control set",
                              options.control_file + ", maximum score " + exact_number(options.max_control_score));
    if (!options.control_peaks_file.empty())
        settings.emplace_back("Control set", "peaks " + options.control_peaks_file + ", maximum score " +
                                                 exact_number(options.max_control_score));
    return settings;
}

// Where the sets come from: the options mode takes every IUPAC letter and leaves out the ones
// that are not A, C, G or T (and lower case when asked).
InputSettings input_settings(const CliOptions& options) {
    InputSettings input;
    if (!options.genome_file.empty()) {
        input.genome = absolute_path(options.genome_file).string();
        input.positive_peaks = !options.peaks_file.empty();
        input.control_peaks = !options.control_peaks_file.empty();
        input.width = options.width;
    }
    input.letters = LetterRules{true, options.mask_lowercase};
    return input;
}

std::string with_commas(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Report rows of one set's input: its peaks and windows, and the letters left out.
void add_input_settings(std::vector<std::pair<std::string, std::string>>& settings, const std::string& label,
                        const SetInput& set, const InputSettings& input, bool peaks) {
    if (peaks) {
        std::string windows =
            with_commas(set.windows.size()) + " windows of " + input.genome + " (" + set.index_note + "): ";
        windows += input.width == 0 ? "the peaks as they are"
                                    : std::to_string(input.width) + " nucleotides around each summit";
        if (set.peaks.clipped > 0)
            windows += "; " + with_commas(set.peaks.clipped) +
                       " cut at a chromosome end (first: " + set.peaks.first_clipped + ")";
        if (set.peaks.dropped > 0) windows += "; " + with_commas(set.peaks.dropped) + " left out, wholly past the end";
        settings.emplace_back(label + " windows", windows);
    }
    std::string letters = with_commas(set.uncounted.iupac) + " N or other IUPAC letters";
    letters += input.letters.mask_lower_case
                   ? ", " + with_commas(set.uncounted.lower_case) + " lower-case letters (--mask-lowercase)"
                   : "; lower case read as upper case";
    settings.emplace_back(label + " letters left out", letters + " (no window of 8 holding one is counted)");
}

// One warning line on standard error for peaks cut at a chromosome end.
void warn_clipped(const std::string& file, const SetInput& set) {
    if (set.peaks.clipped == 0) return;
    std::cerr << "Warning: " << file << ": " << set.peaks.clipped
              << (set.peaks.clipped == 1 ? " peak reaches" : " peaks reach") << " past a chromosome end and "
              << (set.peaks.clipped == 1 ? "was" : "were") << " cut there (first: " << set.peaks.first_clipped << ")";
    if (set.peaks.dropped > 0) std::cerr << "; " << set.peaks.dropped << " lying wholly past it left out";
    std::cerr << std::endl;
}

bool has_counted_window(const std::vector<FastaRecord>& records) {
    for (const FastaRecord& record : records) {
        size_t run = 0;  // letters since the last left-out one
        for (const char c : record.sequence) {
            run = c == kUncounted ? 0 : run + 1;
            if (run == 8) return true;
        }
    }
    return false;
}

std::string fasta_text_of(const std::vector<FastaRecord>& records) {
    std::string text;
    for (const FastaRecord& record : records) text += ">" + record.name + "\n" + record.sequence + "\n";
    return text;
}

// The motifs the results files list (shifted ones left out when asked), with their sites.
std::vector<ReportedMotif> reported_motifs(const ImportantMotifFinder& finder,
                                           const std::vector<std::string>& sequences) {
    const RunParams& params = finder.params();
    const auto sites =
        find_motif_sites(sequences, finder.found_codes(), finder.first_pass_found(), params.complementary);
    std::vector<ReportedMotif> reported;
    for (size_t i = 0; i < finder.found_motifs().size(); ++i) {
        const uint32_t code = finder.found_codes()[i];
        if (params.skip_shifted &&
            is_shifted_found_motif(code, std::span(finder.found_codes().data(), i + 1), params.complementary))
            continue;
        ReportedMotif motif;
        motif.rank = static_cast<uint32_t>(reported.size() + 1);
        motif.code = code;
        motif.count = finder.found_motifs()[i].count;
        motif.score = finder.found_motifs()[i].score;
        motif.expected = finder.stat_model()->get_random_weight(code);
        if (finder.discriminative()) {
            motif.control_count = finder.found_motifs()[i].control_count;
            motif.control_sequences = static_cast<uint32_t>(finder.control_sequences().count);
        }
        // Fisher's score is -log10 p itself; the other scores' p-values come from their tails.
        const Significance significance = finder.discriminative()
                                              ? significance_of_log10_p(-motif.score)
                                              : motif_significance(*finder.stat_model(), code, motif.count);
        motif.log10_p = significance.log10_p;
        motif.log10_e = significance.log10_e;
        motif.masking = i == 0 ? 0 : i < finder.first_pass_found() ? 2 : 1;
        motif.sites = sites[i];
        motif.letters = count_site_letters(sequences, motif.sites);
        reported.push_back(std::move(motif));
    }
    return reported;
}

// A reported motif as a matrix for the known-motif comparison and the other motif formats.
MotifMatrix found_matrix(const ReportedMotif& motif) {
    MotifMatrix matrix;
    matrix.id = code_to_string(motif.code);
    matrix.sites = static_cast<double>(motif.sites.size());
    for (const auto& row : site_probabilities(motif.letters))
        matrix.columns.push_back({row[0], row[1], row[2], row[3]});
    return matrix;
}

// The options of `--rerun DIR`: those of DIR's rerun.json, writing to DIR again.
CliOptions rerun_options(const CliOptions& rerun) {
    const fs::path file = fs::path(rerun.rerun_dir) / kRerunFile;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::invalid_argument("Cannot rerun " + rerun.rerun_dir + ": it holds no readable " + kRerunFile +
                                    " (the output folder of an options-mode job holds one)");
    std::ostringstream text;
    text << in.rdbuf();
    CliOptions options;
    try {
        options = parse_cli_options(parse_rerun_file(text.str(), file.string()));
    } catch (const UsageError& e) {
        throw std::invalid_argument("Cannot rerun " + file.string() + ": " + e.what());
    }
    if (options.mode != CliOptions::Mode::run)
        throw std::invalid_argument("Cannot rerun " + file.string() + ": it does not describe a job");
    options.arguments = rerun.arguments;
    options.out_dir = rerun.rerun_dir;
    options.force = true;
    options.progress = rerun.progress;
    return options;
}

// What the job file of the folder holds, with the settings the finder takes from it: the input
// settings, the candidate cache (checked here against this job's settings) and the
// discriminative search, whose control is init.ini's contrast file or the positives shuffled as
// named here. init.ini cannot hold these.
// The job's input sets, read once, before anything is written.
struct JobInputs {
    SetInput positive;
    std::vector<std::string> kept;  // the positive sequences of 8 or more letters
    std::vector<int32_t> kept_lengths;
    std::vector<std::string> warnings;  // shown on standard error, and again in the log
    SetInput control;
    std::optional<std::vector<std::string>> contrast_texts;  // the control's sequences, when one is given
};

// Reads the positive set and the control: unreadable inputs fail with the reader's message, a set
// without a window to count fails with one that says so, and a pipe gives the job what it gave
// the check. The warnings about the positives go to standard error before the control is read.
JobInputs read_job_inputs(const std::string& positive_name, const std::string& control_name, bool has_control,
                          const CliOptions& options, const InputSettings& input) {
    JobInputs in;
    in.positive = read_set(read_path(positive_name), input.positive_peaks, input);
    const std::vector<FastaRecord>& records = in.positive.records;
    if (records.empty()) throw std::invalid_argument("Input sequences file is empty");
    for (const FastaRecord& record : records) {
        if (record.sequence.size() < kMotifLength) continue;
        in.kept.push_back(record.sequence);
        in.kept_lengths.push_back(static_cast<int32_t>(record.sequence.size()));
    }
    const std::string shown_positive =
        positive_name == kStandardInputName ? std::string("standard input") : positive_name;
    if (in.kept.empty())
        throw std::invalid_argument("The positive set " + shown_positive +
                                    " has no sequence of 8 or more nucleotides, so no motif of 8 positions can occur "
                                    "in it");
    if (!has_counted_window(records))
        throw std::invalid_argument("The positive set " + shown_positive +
                                    " has no window of 8 letters free of N and other left-out letters, so no motif of "
                                    "8 positions can occur in it");
    in.warnings = input_warnings(positive_name, records, in.positive.empty_records);
    if (const std::string markov = markov_warning(options, in.kept_lengths); !markov.empty())
        in.warnings.push_back(markov);
    for (const std::string& warning : in.warnings) std::cerr << warning << std::endl;
    if (has_control) {
        in.control = read_set(read_path(control_name), input.control_peaks, input);
        in.contrast_texts.emplace();
        in.contrast_texts->reserve(in.control.records.size());
        for (FastaRecord& record : in.control.records) in.contrast_texts->push_back(std::move(record.sequence));
    }
    warn_clipped(positive_name, in.positive);
    warn_clipped(control_name, in.control);
    return in;
}

// When the job started, by the calendar (shown) and by the steady clock (its run time).
struct JobClock {
    std::chrono::system_clock::time_point start;
    std::chrono::steady_clock::time_point start_steady;
};

// The report page's header: input, settings, versions, times, background, stop and warnings.
// The counts, the file list and the known-motif cells are the caller's to add.
ReportPage report_page_of(const CliOptions& options, const JobInputs& in, const InputSettings& input, bool has_control,
                          const JobClock& clock, const std::vector<std::string>& ending) {
    const bool peaks = !options.peaks_file.empty();
    const std::string& positive_name = peaks ? options.peaks_file : options.positive_file;
    ReportPage page;
    page.positive_file = positive_name == kStandardInputName ? "standard input" : positive_name;
    page.settings = settings_of(options);
    add_input_settings(page.settings, "Positive", in.positive, input, peaks);
    if (has_control) add_input_settings(page.settings, "Control", in.control, input, input.control_peaks);
    page.version = kVersion;
    page.command_line = shell_command_line(options.arguments);
    page.command_line.insert(0, page.command_line.empty() ? "octamotif" : "octamotif ");
    page.start_time = utc_time_text(clock.start);
    char run_time[32];
    std::snprintf(run_time, sizeof run_time, "%.1f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - clock.start_steady).count());
    page.run_time = run_time;
    page.background = background_text(options, letter_frequencies(in.kept));
    page.stop_reason = ending.front().substr(ending.front().find(": ") + 2);
    page.warnings = in.warnings;
    return page;
}

// Refuses an input that is one of the files the job writes into its folder.
void check_inputs_are_no_outputs(const CliOptions& options, const fs::path& out_dir,
                                 const std::vector<std::string>& names) {
    for (const auto& [option, given] : {std::pair<std::string, std::string>{"POSITIVE.fa", options.positive_file},
                                        {"--peaks", options.peaks_file},
                                        {"--control", options.control_file},
                                        {"--control-peaks", options.control_peaks_file},
                                        {"--genome", options.genome_file},
                                        {"--cache", options.cache_file}})
        check_input_is_no_output(option, given, out_dir, names);
}

struct JobFile {
    JobFileSettings settings;
    nlohmann::json text = nlohmann::json::object();
};

JobFile job_file_of(const CliOptions& options, const RunParams& params, const InputSettings& input,
                    bool shuffled_control) {
    JobFile job;
    if (!options.cache_file.empty()) {
        job.settings.serialize_motifs_path = absolute_path(options.cache_file).string();
        const std::string& cache = job.settings.serialize_motifs_path;
        if (is_fifo(cache))
            throw UsageError("--cache: '" + options.cache_file +
                             "' is a FIFO; the cache must be a regular file, or a path where nothing is yet");
        const CacheSettings wanted{params.complementary, params.real_frequencies, params.markov_order,
                                   params.max_random_presence};
        const CachePlan plan = plan_cache(cache, wanted);
        if (!plan.made_with.empty())
            throw UsageError("--cache: '" + options.cache_file + "' was made with " + plan.made_with +
                             ", and this job has " + plan.wanted + "; give the same settings, or another --cache file");
        if (plan.settings_unknown)
            std::cerr << "Warning: candidate cache file " << options.cache_file
                      << " has no settings file beside it, so its settings cannot be checked; it is used as it is"
                      << std::endl;
        job.text["serialize_motifs_path"] = job.settings.serialize_motifs_path;
    }
    write_input_settings(input, job.text);
    job.settings.input = input;
    job.settings.log_iterations = true;  // as in a run from the directory's init.ini
    job.settings.discriminative = discriminative_params(options);
    if (options.fisher) {
        job.text["score"] = "fisher";
        if (shuffled_control) {
            job.text["seed"] = options.seed;
            job.text["shuffle_order"] = options.shuffle_order;
            job.text["shuffle_copies"] = options.shuffle_copies;
        }
    }
    return job;
}

// The motif files of the formats asked for: motifs.meme with the background letter frequencies,
// the others by the shared writer; each motif is named by its best known match when it has one.
void write_motif_files(const StagingDir& staging, const fs::path& out_dir, const CliOptions& options,
                       const std::vector<ReportedMotif>& reported, const MotifAnnotation& annotation,
                       const std::array<double, kLetterCount>& frequencies, bool complementary) {
    std::vector<std::string> alternative_names;
    for (size_t i = 0; i < reported.size(); ++i) alternative_names.push_back(alternative_name(annotation, i));
    for (const MotifFormat format : options.formats) {
        if (format == MotifFormat::meme) {
            write_output(staging, out_dir, kMemeFile,
                         meme_text(reported, frequencies, complementary, alternative_names));
            continue;
        }
        std::vector<MotifMatrix> named = annotation.queries;
        for (size_t i = 0; i < named.size(); ++i) named[i].name = alternative_names[i];
        write_output(staging, out_dir, kMotifFileStem + format_extension(format), motifs_text(named, format));
    }
}

// The files the report lists: those of this job that are in the staging folder (a job without
// motifs writes no classic results files; init.ini only when it can hold the paths), and log.txt.
std::vector<std::pair<std::string, std::string>> listed_files(const StagingDir& staging, const CliOptions& options) {
    std::vector<std::pair<std::string, std::string>> files = {
        {kMemeFile, "the motifs in the MEME motif format"},
        {kSitesFile, "every site of every motif"},
        {kKnownFile, "the known motifs each motif resembles"},
        {kLogFile, "the console lines of the job"},
        {kRerunFile, "what octamotif --rerun DIR runs again"},
        {name_for_float_results(kResultsFile), "the motifs with real values (classic results)"},
        {kResultsFile, "the motifs with integer values (classic results)"},
        {kIterationLogFile, "the iteration log"},
        {kInitIniName, "the classic job file of the classic files"},
        {kJobFileName, "the input settings, the candidate cache path and the Fisher search"},
        {kStandardInputFile, "the positive set as read from standard input"}};
    for (const MotifFormat format : options.formats)
        if (format != MotifFormat::meme)
            files.emplace_back(kMotifFileStem + format_extension(format), "the motifs in another format");
    std::erase_if(files,
                  [&](const auto& file) { return !fs::exists(staging.path() / file.first) && file.first != kLogFile; });
    return files;
}

}  // namespace

// The positive records as the search and the sites table take them; records that share a name
// are told apart by the sequence number column of sites.tsv.
struct PositiveTexts {
    std::vector<std::string> names, sequences;
    std::vector<int32_t> lengths;
    uint64_t nucleotides = 0;  // in the sequences of 8 or more letters
};

PositiveTexts take_positive_texts(std::vector<FastaRecord>& records) {
    PositiveTexts texts;
    for (FastaRecord& record : records) {
        texts.names.push_back(std::move(record.name));
        texts.lengths.push_back(static_cast<int32_t>(record.sequence.size()));
        if (record.sequence.size() >= kMotifLength) texts.nucleotides += record.sequence.size();
        texts.sequences.push_back(std::move(record.sequence));
    }
    records.clear();
    return texts;
}

// The options mode's search rules: reported motifs count towards the limit, sequences shorter
// than a motif are left out, an infinite score ends the search, Markov models are smoothed.
SearchRules options_search_rules() {
    SearchRules rules;
    rules.count_reported = true;
    rules.drop_short = true;
    rules.refuse_infinite = true;
    rules.markov_pseudocount = kMarkovPseudocount;
    return rules;
}

// The files that run the same job again: init.ini (when its lines can hold the paths),
// rerun.json and params.json.
void write_job_files(const StagingDir& staging, const fs::path& out_dir, const CliOptions& options,
                     const IniSettings& settings, const JobFile& job, const JobPaths& paths) {
    if (fits_init_ini(fs::path(paths.positive), fs::path(paths.control)))
        write_output(staging, out_dir, kInitIniName, write_init_ini(settings));
    write_output(staging, out_dir, kRerunFile, rerun_file_text(rerun_arguments(options, paths)));
    write_output(staging, out_dir, kJobFileName, job.text.dump(2) + "\n");
}

const std::vector<std::string>& output_file_names() {
    static const std::vector<std::string> names = {
        kMemeFile,         kSitesFile,     kReportFile,
        kLogFile,          kInitIniName,   kJobFileName,
        kRerunFile,        kResultsFile,   name_for_float_results(kResultsFile),
        kIterationLogFile, kKnownFile,     "motifs.jaspar",
        "motifs.transfac", "motifs.motif", kStandardInputFile};
    return names;
}

void run_options_job(const CliOptions& command, std::ostream& summary, JobObserver& observer) {
    const JobClock clock{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
    const CliOptions options = command.mode == CliOptions::Mode::rerun ? rerun_options(command) : command;
    const bool peaks = !options.peaks_file.empty();
    const std::string& positive_name = peaks ? options.peaks_file : options.positive_file;
    const std::string& control_name =
        options.control_peaks_file.empty() ? options.control_file : options.control_peaks_file;
    const bool standard_input = positive_name == kStandardInputName;
    if (standard_input && control_name == kStandardInputName)
        throw UsageError("POSITIVE.fa and --control cannot both be '-': standard input can be read only once");
    const fs::path out_dir = absolute_path(options.out_dir);
    // A positive set read from standard input is kept in the output folder, and init.ini and
    // rerun.json name that copy, so the folder can run the job again.
    const fs::path positive = standard_input ? out_dir / kStandardInputFile : absolute_path(read_path(positive_name));
    const fs::path control = control_name.empty() ? fs::path() : absolute_path(read_path(control_name));
    const fs::path cache_path = options.cache_file.empty() ? fs::path() : absolute_path(options.cache_file);
    const InputSettings input = input_settings(options);
    std::vector<MotifMatrix> known = load_known_motifs(options.known.source);
    const IniSettings settings = ini_settings(options, positive.string(), control.string());
    const RunParams params = to_run_params(settings);

    JobInputs in = read_job_inputs(positive_name, control_name, !control.empty(), options, input);
    std::vector<FastaRecord>& records = in.positive.records;

    JobFile job = job_file_of(options, params, input, control.empty());

    const std::vector<std::string> names = job_file_names(options);
    make_out_dir(options, out_dir);
    check_inputs_are_no_outputs(options, out_dir, names);
    // One job at a time in a folder, from the check of earlier results to the last file moved.
    const FolderLock lock(out_dir.string());
    if (!lock.held())
        throw std::runtime_error(options.out_dir + " is in use by another octamotif job (pid " +
                                 std::to_string(lock.holder()) + ")");
    check_earlier_results(options, out_dir, names);

    const StagingDir staging(out_dir);
    if (standard_input) write_output(staging, out_dir, kStandardInputFile, fasta_text_of(records));
    write_job_files(staging, out_dir, options, settings, job,
                    JobPaths{positive.string(), control.string(), cache_path.string(), input.genome});

    std::vector<ReportedMotif> reported;
    MotifAnnotation annotation;
    PositiveTexts texts = take_positive_texts(records);
    std::vector<std::string>& sequences = texts.sequences;
    const std::vector<std::string>& sequence_names = texts.names;
    std::vector<std::string> ending;
    uint32_t sequence_count = 0;
    {
        const fs::path log_path = staging.path() / kLogFile;
        std::ofstream log(log_path, std::ios::trunc);
        if (!log)
            throw std::runtime_error("Cannot write " + (out_dir / kLogFile).string() + ": " + std::strerror(errno));
        print_run_params(params, log);
        // No progress scripts: a job file here holds only the cache path and the input settings.
        // The sets read above are handed on rather than read again.
        ImportantMotifFinder finder(params, job.settings, kResultsFile, observer, &sequences,
                                    JobOutput{staging.path(), &log}, options_search_rules());
        if (in.contrast_texts) finder.use_contrast_texts(std::move(*in.contrast_texts));
        if (options.fisher && control.empty()) {
            // The shuffled control is made from the positives as read here (standard input is
            // read once; its copy in the folder is written only at the end).
            std::vector<FastaRecord> positives;
            positives.reserve(sequences.size());
            for (size_t i = 0; i < sequences.size(); ++i) positives.push_back({sequence_names[i], sequences[i]});
            finder.use_positive_records(std::move(positives));
        }
        finder.find();

        observer.stage("writing the report");
        sequence_count = static_cast<uint32_t>(finder.sequences().count);
        reported = reported_motifs(finder, sequences);
        ending = ending_lines(finder.outcome(), options);
        // The options mode's own lines close the log, after the classic console lines.
        for (const std::string& line : in.warnings) log << "octamotif: " << line << "\n";
        for (const std::string& line : ending) log << "octamotif: " << line << "\n";
        if (finder.outcome().stop == StopReason::infinite_score)
            std::cerr << "octamotif: " << ending.front() << std::endl;
        std::vector<MotifMatrix> found;
        for (const ReportedMotif& motif : reported) found.push_back(found_matrix(motif));
        annotation = annotate_motifs(std::move(found), std::move(known), options.known.settings);
        write_output(staging, out_dir, kKnownFile, known_tsv(annotation));

        std::ostringstream sites_text;
        if (peaks)
            write_genome_sites_tsv(sites_text, reported, sequence_names, sequences, in.positive.windows);
        else
            write_sites_tsv(sites_text, reported, sequence_names, sequences);
        write_output(staging, out_dir, kSitesFile, sites_text.str());
        write_motif_files(staging, out_dir, options, reported, annotation, letter_frequencies(in.kept),
                          params.complementary);
        ReportPage page = report_page_of(options, in, input, !control.empty(), clock, ending);
        page.sequence_count = sequence_count;
        page.nucleotide_count = texts.nucleotides;
        page.skipped_shifted = finder.outcome().skipped_shifted;
        page.files = listed_files(staging, options);
        for (size_t i = 0; i < reported.size(); ++i) page.known_cells.push_back(known_cell_html(annotation, i));
        page.footer_html = known_footer_html(options.known.source);
        write_output(staging, out_dir, kReportFile, report_html(page, reported, texts.lengths));
        log.close();
        if (!log)
            throw std::runtime_error("Cannot write " + (out_dir / kLogFile).string() + ": " + std::strerror(errno));
    }
    move_outputs(staging, out_dir, names);

    write_summary(summary, reported, sequence_count, fs::path(options.out_dir) / kReportFile, annotation, ending);
    summary.flush();
}

}  // namespace octamotif
