#include "app/options_job.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "codes/conversions.hpp"
#include "codes/shifted_motifs.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"
#include "finder/important_motif_finder.hpp"
#include "input/fasta_reader.hpp"
#include "motifs/motif_annotation.hpp"
#include "motifs/motif_file.hpp"
#include "report/html_report.hpp"
#include "report/known_report.hpp"
#include "report/meme_format.hpp"
#include "report/motif_sites.hpp"

namespace octamotif {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMemeFile = "motifs.meme";
constexpr const char* kSitesFile = "sites.tsv";
constexpr const char* kReportFile = "report.html";
constexpr const char* kLogFile = "log.txt";
constexpr const char* kKnownFile = "known.tsv";
constexpr const char* kMotifFileStem = "motifs";  // motifs.meme, motifs.jaspar, ...
constexpr const char* kTempSuffix = ".partial";   // temporary files that jobs of earlier versions may have left

fs::path absolute_path(const std::string& path) { return fs::absolute(fs::path(path)).lexically_normal(); }

void check_name(const std::string& option, const fs::path& path) {
    if (path.string().find_first_of(kWhiteSpace) != std::string::npos)
        throw UsageError(option + ": '" + path.string() +
                         "' contains white space, which init.ini cannot hold; use a path without it (a link will do)");
}

// Writes text to path through the atomic writer, so path holds either nothing or all of it.
void write_whole_file(const fs::path& path, const std::string& text) {
    const std::string error = replace_file(path.string(), text);
    if (!error.empty()) throw std::runtime_error("cannot write " + path.string() + ": " + error);
}

void prepare_out_dir(const CliOptions& options, const fs::path& dir) {
    std::error_code error;
    const fs::file_status status = fs::status(dir, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw UsageError("--out: '" + options.out_dir + "' exists and is not a directory");
        std::vector<std::string> earlier;
        // A link counts as the file itself, dangling or not: the job would write through it.
        for (const std::string& name : output_file_names())
            if (fs::exists(fs::symlink_status(dir / name))) earlier.push_back(name);
        if (!earlier.empty() && !options.force) {
            std::string list;
            for (const std::string& name : earlier) list += (list.empty() ? "" : ", ") + name;
            throw UsageError("--out: '" + options.out_dir + "' holds results of an earlier job (" + list +
                             "); use --force to replace them, or another --out");
        }
        // Only the files a job writes are removed; anything else in the directory stays.
        for (const std::string& name : earlier) fs::remove(dir / name);
        for (const std::string& name : output_file_names()) fs::remove(dir / (name + kTempSuffix), error);
    } else {
        fs::create_directories(dir, error);
        if (error) throw UsageError("--out: cannot create '" + options.out_dir + "': " + error.message());
    }
}

std::vector<std::pair<std::string, std::string>> settings_of(const CliOptions& options) {
    std::vector<std::pair<std::string, std::string>> settings;
    settings.emplace_back("Strands", options.complementary ? "both" : "forward");
    std::string background = "neutral (all letters 0.25)";
    if (options.real_frequencies)
        background = options.markov_order == 0 ? "nucleotide frequencies of the set"
                                               : "Markov chain of order " + std::to_string(options.markov_order);
    settings.emplace_back("Background", background);
    settings.emplace_back("Score",
                          std::string(options.binomial ? "binomial (-log10 tail probability)" : "chi-squared") +
                              (options.bonferroni ? ", Bonferroni correction" : ""));
    settings.emplace_back("Minimum score", exact_number(options.min_score));
    settings.emplace_back("Maximum presence by chance", exact_number(options.max_random_presence) + "%");
    settings.emplace_back("Minimum presence", exact_number(options.min_presence) + "%");
    settings.emplace_back("Maximum motifs", options.max_motifs == 0 ? "no limit" : std::to_string(options.max_motifs));
    settings.emplace_back("First pass",
                          options.first_pass == 0
                              ? "off"
                              : "until fewer than " + exact_number(options.first_pass) + "% of sequences remain");
    settings.emplace_back("Shifted motifs", options.skip_shifted ? "left out" : "kept");
    settings.emplace_back("Known motifs", known_source_text(options.known.source));
    if (!options.control_file.empty())
        settings.emplace_back("Control set",
                              options.control_file + ", maximum score " + exact_number(options.max_control_score));
    return settings;
}

std::string percent(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole > 0 ? 100.0 * part / whole : 0.0);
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

// What the job found, for standard output: one line, then a table of the motifs.
void write_summary(std::ostream& out, const std::vector<ReportedMotif>& reported, size_t sequence_count,
                   const fs::path& report, const MotifAnnotation& annotation) {
    const double n = static_cast<double>(sequence_count);
    out << reported.size() << (reported.size() == 1 ? " motif" : " motifs") << " in " << sequence_count
        << " sequences; report: " << report.string() << "\n";
    if (reported.empty()) return;
    out << "rank\tmotif\tpresence\texpected\tscore\tsites\tbest known match\n";
    for (const ReportedMotif& motif : reported) {
        char score[32];
        std::snprintf(score, sizeof score, "%.2f", motif.score);
        out << motif.rank << '\t' << code_to_string(motif.code) << '\t' << percent(motif.count, n) << '\t'
            << percent(motif.expected, n) << '\t' << score << '\t' << motif.sites.size() << '\t'
            << best_match_text(annotation, static_cast<size_t>(&motif - reported.data())) << '\n';
    }
}

}  // namespace

const std::vector<std::string>& output_file_names() {
    static const std::vector<std::string> names = {
        kMemeFile,         kSitesFile,   kReportFile,     kLogFile,
        kInitIniName,      kJobFileName, kResultsFile,    name_for_float_results(kResultsFile),
        kIterationLogFile, kKnownFile,   "motifs.jaspar", "motifs.transfac",
        "motifs.motif"};
    return names;
}

void run_options_job(const CliOptions& options, std::ostream& summary, JobObserver& observer) {
    const fs::path positive = absolute_path(options.positive_file);
    const fs::path control = options.control_file.empty() ? fs::path() : absolute_path(options.control_file);
    const fs::path out_dir = absolute_path(options.out_dir);
    check_name("POSITIVE.fa", positive);
    check_name("--control", control);

    // Unreadable inputs fail here with the reader's message, before anything is written.
    const std::vector<FastaRecord> records = read_fasta_records(options.positive_file);
    if (records.empty()) throw std::invalid_argument("Input sequences file is empty");
    if (!control.empty()) read_fasta(options.control_file);
    std::vector<MotifMatrix> known = load_known_motifs(options.known.source);

    prepare_out_dir(options, out_dir);
    const RunParams params = run_params(options, positive.string(), control.string());
    write_whole_file(out_dir / kInitIniName, init_ini_text(options, positive.string(), control.string()));
    JobFileSettings calculator;
    if (!options.cache_file.empty()) {
        calculator.serialize_motifs_path = absolute_path(options.cache_file).string();
        write_whole_file(out_dir / kJobFileName,
                         nlohmann::json{{"serialize_motifs_path", calculator.serialize_motifs_path}}.dump(2) + "\n");
    }
    calculator.log_iterations = true;  // as in a run from the directory's init.ini

    std::vector<ReportedMotif> reported;
    MotifAnnotation annotation;
    std::vector<std::string> names, sequences;
    std::vector<int32_t> lengths;
    uint64_t nucleotides = 0;
    {
        std::ofstream log(out_dir / kLogFile, std::ios::trunc);
        if (!log) throw std::runtime_error("cannot write " + (out_dir / kLogFile).string());
        print_run_params(params, log);
        // No progress scripts: a job file here holds only the cache path.
        for (const FastaRecord& record : records) {
            names.push_back(record.name);
            sequences.push_back(record.sequence);
            lengths.push_back(static_cast<int32_t>(record.sequence.size()));
            nucleotides += record.sequence.size();
        }
        // The positive set read above is handed on rather than read again.
        ImportantMotifFinder finder(params, calculator, kResultsFile, observer, &sequences, JobOutput{out_dir, &log});
        finder.find();

        observer.stage("writing the report");
        reported = reported_motifs(finder, sequences);
        std::vector<MotifMatrix> found;
        for (const ReportedMotif& motif : reported) found.push_back(found_matrix(motif));
        annotation = annotate_motifs(std::move(found), std::move(known), options.known.settings);
        std::vector<std::string> alternative_names;
        for (size_t i = 0; i < reported.size(); ++i) alternative_names.push_back(alternative_name(annotation, i));
        write_whole_file(out_dir / kKnownFile, known_tsv(annotation));

        std::ostringstream sites_text;
        write_sites_tsv(sites_text, reported, names, sequences);
        write_whole_file(out_dir / kSitesFile, sites_text.str());
        for (const MotifFormat format : options.formats) {
            if (format == MotifFormat::meme) {
                write_whole_file(out_dir / kMemeFile,
                                 meme_text(reported, letter_frequencies(sequences), params.complementary,
                                           params.binomial, alternative_names));
                continue;
            }
            std::vector<MotifMatrix> named = annotation.queries;
            for (size_t i = 0; i < named.size(); ++i) named[i].name = alternative_names[i];
            write_whole_file(out_dir / (kMotifFileStem + format_extension(format)), motifs_text(named, format));
        }
        ReportPage page;
        page.positive_file = options.positive_file;
        page.settings = settings_of(options);
        page.sequence_count = static_cast<uint32_t>(records.size());
        page.nucleotide_count = nucleotides;
        for (size_t i = 0; i < reported.size(); ++i) page.known_cells.push_back(known_cell_html(annotation, i));
        page.footer_html = known_footer_html(options.known.source);
        write_whole_file(out_dir / kReportFile, report_html(page, reported, lengths));
    }

    write_summary(summary, reported, records.size(), fs::path(options.out_dir) / kReportFile, annotation);
    summary.flush();
}

}  // namespace octamotif
