/*
 * Compares the motifs of one file with a known collection and leaves a table and an HTML report in
 * an output directory. parse_compare_options turns the arguments into a CompareOptions, which
 * run_compare_job then takes through reading, the directory check, the annotation and the writing,
 * in that order. A bad option or directory surfaces as UsageError and a failed write as
 * runtime_error, which main turns into exit status 2 and 1.
 */
#include "app/compare_job.hpp"

#include <filesystem>

#include "app/cli_options.hpp"
#include "base/atomic_file.hpp"
#include "motifs/motif_annotation.hpp"
#include "motifs/motif_file.hpp"
#include "report/known_report.hpp"

namespace octamotif {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKnownFile = "known.tsv";
constexpr const char* kReportFile = "report.html";

// replace_file reports a failure as non-empty text, which would go unnoticed unless it were turned
// into an exception here.
void write_whole(const fs::path& path, const std::string& text) {
    const std::string error = replace_file(path.string(), text);
    if (!error.empty()) throw std::runtime_error("cannot write " + path.string() + ": " + error);
}

void prepare_dir(const CompareOptions& options) {
    const fs::path dir(options.out_dir);
    std::error_code error;
    // With an error_code the call does not throw for a missing path; exists() then reads the
    // status as false. What is left in error does not matter, since create_directories sets it
    // anew.
    const fs::file_status status = fs::status(dir, error);
    if (!fs::exists(status)) {
        fs::create_directories(dir, error);
        if (error) throw UsageError("--out: cannot create '" + options.out_dir + "': " + error.message());
        return;
    }
    if (!fs::is_directory(status)) throw UsageError("--out: '" + options.out_dir + "' exists and is not a directory");
    // Just these two names block a run, so other files may share the directory. symlink_status
    // does not follow links, so a dangling link under one of the names counts as present. --force
    // lifts this check alone, not the one for a path that is no directory.
    for (const char* name : {kKnownFile, kReportFile})
        if (fs::exists(fs::symlink_status(dir / name)) && !options.force)
            throw UsageError("--out: '" + options.out_dir + "' holds " + name +
                             " of an earlier comparison; use --force to replace it, or another --out");
}

}  // namespace

CompareOptions parse_compare_options(const std::vector<std::string>& args) {
    CompareOptions options;
    // Returning here leaves motif_file empty, so a caller must look at help before it runs the
    // job.
    if (asks_for(args, {"--help", "-h"})) {
        options.help = true;
        return options;
    }
    const SplitCommandLine split = split_command_line(
        args,
        [](const std::string& name) {
            if (name == "--force") return OptionArity::flag;
            if (name == "--known" || name == "--min-overlap" || name == "--dist" || name == "--out")
                return OptionArity::takes_value;
            return OptionArity::unknown;
        },
        "compare: ");
    // Options are applied in command-line order, so the last of a repeated option wins.
    for (const GivenOption& option : split.options) {
        if (option.name == "--force") {
            options.force = true;
        } else if (option.name == "--out") {
            if (option.value.empty()) throw UsageError("--out: '' is not allowed; use a directory name");
            options.out_dir = option.value;
        } else {
            // The result can be ignored because the arity function above lets through just the
            // three names that apply_known_option handles, besides --force and --out. An option
            // added to the arity function alone would be accepted and then silently dropped here.
            apply_known_option(options.known, option.name, option.value);
        }
    }
    const std::vector<std::string>& positional = split.positional;
    if (positional.empty()) throw UsageError("compare: no MOTIFS file given");
    if (positional.size() > 1) throw UsageError("compare: one MOTIFS file expected, got also '" + positional[1] + "'");
    options.motif_file = positional[0];
    return options;
}

std::string compare_usage_line() {
    return "usage: octamotif compare [options] MOTIFS   (octamotif compare --help lists the options)";
}

std::string compare_help_text() {
    return "usage: octamotif compare [options] MOTIFS\n\n"
           "Compares every motif of MOTIFS (MEME, TRANSFAC, JASPAR or HOMER format, told by content) with\n"
           "known motifs and with the motifs before it in the file, and writes known.tsv and report.html.\n\n" +
           known_options_help() +
           "  --out DIR                     output directory (default octamotif_compare)\n"
           "  --force                       replace known.tsv and report.html of an earlier comparison in DIR\n";
}

void run_compare_job(const CompareOptions& options, std::ostream& summary) {
    // Both files are read before anything is written, so that a bad one leaves no directory.
    std::vector<MotifMatrix> queries = read_motif_file(options.motif_file);
    std::vector<MotifMatrix> targets = load_known_motifs(options.known.source);
    prepare_dir(options);
    // Both vectors are moved from here on, so the counts and ids below have to come from the
    // annotation.
    const MotifAnnotation annotation = annotate_motifs(std::move(queries), std::move(targets), options.known.settings);
    const fs::path dir(options.out_dir);
    write_whole(dir / kKnownFile, known_tsv(annotation));
    write_whole(dir / kReportFile, compare_report_html(options.motif_file, options.known.source, annotation));

    summary << annotation.queries.size() << (annotation.queries.size() == 1 ? " motif" : " motifs") << " against "
            << annotation.targets.size() << " known motifs; report: " << (dir / kReportFile).string() << "\n";
    summary << "#\tmotif\tbest known match\n";
    // The printed number starts at 1, while best_match_text takes the position from 0.
    for (size_t i = 0; i < annotation.queries.size(); ++i)
        summary << i + 1 << '\t' << annotation.queries[i].id << '\t' << best_match_text(annotation, i) << '\n';
    summary.flush();
}

}  // namespace octamotif
