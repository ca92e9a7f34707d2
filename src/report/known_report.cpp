/*
 * Writes the HTML for comparisons with known motifs, either as cells and a footer for the main
 * report or as a page of its own. compare_report_html calls known_cell_html once per query and
 * known_footer_html at the end, and the main report can take the same fragments. Both return
 * finished HTML with names already escaped, so callers must not escape it again.
 */
#include "report/known_report.hpp"

#include <algorithm>

#include "report/html_report.hpp"

namespace octamotif {

namespace {

constexpr double kMatchColumn = 12.0;  // px per column in the aligned logos
constexpr double kMatchHeight = 36.0;  // px for 2 bits

// A positive offset shifts the query right, a negative one the target, so at most one of the two
// starts is above 0. Offset 2 with 8 query and 12 target columns puts the query in slots 2 to 9 of
// 12; offset -3 puts the target in slots 3 to 14 of 15.
std::string pair_of_logos(const MotifMatrix& query, const MotifMatrix& target, const MotifMatch& match) {
    // Turned before the offset is applied, so the offset counts columns of the target as it is
    // shown.
    const MotifMatrix shown = match.reverse ? reverse_complement(target) : target;
    const size_t query_first = static_cast<size_t>(std::max(0, match.offset));
    const size_t target_first = static_cast<size_t>(std::max(0, -match.offset));
    // Both logos get the slots of the longer reach, which gives them equal widths and keeps their
    // columns aligned.
    const size_t slots = std::max(query_first + query.columns.size(), target_first + shown.columns.size());
    return "<div class=\"pair\">" + columns_logo_svg(query.columns, query_first, slots, kMatchColumn, kMatchHeight) +
           "<br>" + columns_logo_svg(shown.columns, target_first, slots, kMatchColumn, kMatchHeight) + "</div>";
}

}  // namespace

// query indexes queries, known and like alike and must be within all three.
std::string known_cell_html(const MotifAnnotation& annotation, size_t query) {
    std::string html;
    const std::vector<MotifMatch>& known = annotation.known[query];
    // Takes matches from the front of the list without sorting, so the list has to come with the
    // best first.
    for (size_t k = 0; k < known.size() && k < kReportedMatches; ++k) {
        const MotifMatch& m = known[k];
        const MotifMatrix& target = annotation.targets[m.target];
        html += "<div class=\"match\" style=\"margin-bottom:6px\"><div class=\"note\"><b>" +
                html_escape(target.name.empty() ? target.id : target.name) + "</b> " + html_escape(target.id) +
                (target.tf_class.empty() ? "" : " &middot; " + html_escape(target.tf_class)) +
                " &middot; q=" + value_text(m.q) + (m.reverse ? " &middot; reverse complement" : "") + "</div>" +
                pair_of_logos(annotation.queries[query], target, m) + "</div>";
    }
    // Said only when there were targets to compare with. The 0.5 is fixed text and has to follow
    // the limit used for listing matches.
    if (known.empty() && !annotation.targets.empty())
        html += "<div class=\"note nomatch\">no match with q &le; 0.5</div>";
    if (annotation.like[query])
        html += "<div class=\"like\">" + html_escape(like_text(*annotation.like[query])) + "</div>";
    return html;
}

std::string known_footer_html(const KnownSource& source) {
    // An empty text lets callers append the result without a test.
    if (source.kind == KnownSource::Kind::none) return "";
    std::string html = "<p class=\"note citation\">Known motifs: " + html_escape(known_source_text(source)) +
                       ", compared column by column (Pearson correlation or Euclidean distance) with p-values after "
                       "Gupta et al., Genome Biology 2007, 8:R24.";
    if (source.kind == KnownSource::Kind::jaspar) {
        html += ' ';
        html += html_escape(kJasparCitation);
        html += '.';
    }
    return html + "</p>\n";
}

std::string compare_report_html(const std::string& motif_file, const KnownSource& source,
                                const MotifAnnotation& annotation) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>octamotif compare: " +
        html_escape(motif_file) +
        "</title>\n<style>\nbody { font-family: sans-serif; margin: 24px; color: #222; }\n"
        "table.motifs { border-collapse: collapse; margin-top: 16px; }\n"
        "table.motifs th, table.motifs td { border-bottom: 1px solid #ddd; padding: 6px 10px; text-align: left; "
        "vertical-align: top; }\n.note { font-size: 0.75em; color: #666; }\ntd.word { font-family: monospace; }\n"
        "</style>\n</head>\n<body>\n<h1>octamotif compare: " +
        html_escape(motif_file) + "</h1>\n<p>" + std::to_string(annotation.queries.size()) + " motifs against " +
        std::to_string(annotation.targets.size()) + " known motifs: " + html_escape(known_source_text(source)) +
        "</p>\n<table class=\"motifs\">\n<tr><th>#</th><th>Motif</th><th>Consensus</th><th>Known motifs</th></tr>\n";
    // Rows are numbered from 1 in the order of queries; the same index picks the matches.
    for (size_t i = 0; i < annotation.queries.size(); ++i) {
        const MotifMatrix& motif = annotation.queries[i];
        html += "<tr class=\"motif\"><td>" + std::to_string(i + 1) + "</td><td>" + html_escape(motif.id) +
                (motif.name.empty() ? "" : "<div class=\"note\">" + html_escape(motif.name) + "</div>") +
                "</td><td class=\"word\">" + consensus_of(motif) + "</td><td class=\"known\">" +
                known_cell_html(annotation, i) + "</td></tr>\n";
    }
    return html + "</table>\n" + known_footer_html(source) + "</body>\n</html>\n";
}

}  // namespace octamotif
