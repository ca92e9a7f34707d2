/*
 * Builds the report page by appending to one string, with its styles, logos and histograms written
 * inline, so that the page needs no other file to be displayed. report_html writes the run,
 * warnings, file links and settings first, then one table row per motif, calling logo_svg for both
 * strands and positions_svg for the sites. logo_svg turns site counts into probabilities and hands
 * each column to stacked_glyphs, which columns_logo_svg shares for matrices that are probabilities
 * already. The functions keep no state between calls. Free text goes through html_escape, but
 * known_cells and footer_html are inserted as they are and must arrive as finished HTML.
 */
#include "report/html_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codes/conversions.hpp"
#include "report/fisher_columns.hpp"
#include "report/meme_format.hpp"
#include "report/significance_text.hpp"

namespace octamotif {

namespace {

// Letters are drawn 2 px narrower than the column, which leaves a gap between neighbours.
constexpr double kColumnWidth = 22.0;  // logo column, px
constexpr double kLogoHeight = 80.0;   // px for 2 bits
constexpr double kAxisWidth = 18.0;    // room for the bits axis left of the columns
// Information of a column where one of the four letters holds all sites, log2 4; a column of equal
// shares has 0.
constexpr double kMaxBits = 2.0;
constexpr double kMinGlyphHeight = 0.05;  // px; lower letters are not drawn
// Splits the histogram's 140 px into bars of 7 px.
constexpr int kPositionBins = 20;
constexpr double kHistogramWidth = 140.0;
// The lowest 10 px hold the 5', centre and 3' labels, which leaves 30 px for the bars.
constexpr double kHistogramHeight = 40.0;

// Letter outlines in a 100 x 100 box, ACGT order.
struct Glyph {
    // SVG path data. y grows downward, so a letter stands on y = 100 and its top is at y = 0.
    const char* path;
    const char* colour;
    // evenodd leaves the triangle inside the outline of A open; the other letters are single
    // outlines.
    const char* fill_rule;
};
// Indexed by the same letter index as kLetters and the probability columns, so the order of the
// rows must not change.
constexpr Glyph kGlyphs[kLetterCount] = {
    {"M0 100L38 0H62L100 100H78L69 75H31L22 100ZM38 57H62L50 24Z", "#109648", "evenodd"},
    {"M91.6 25A48 50 0 1 0 91.6 75L74.2 65A28 30 0 1 1 74.2 35Z", "#255c99", "nonzero"},
    {"M91.6 25A48 50 0 1 0 97.3 58.7V48H56V62H75.7A28 30 0 1 1 74.2 35Z", "#f7b32b", "nonzero"},
    {"M0 0H100V18H59V100H41V18H0Z", "#d62839", "nonzero"},
};

// Fixed-point text with the given number of decimals. snprintf never writes past the buffer; a
// text longer than 63 characters would be cut.
std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Notes under the presence, by ReportedMotif::masking.
constexpr const char* kMaskingNotes[] = {"", ", after masking earlier motifs",
                                         ", without sequences holding an earlier motif"};

// Observed over expected count, with two decimals below 10 and one from there on: 12 against 5
// gives 2.40, 120 against 5 gives 24.0. The negated test also catches NaN, so neither it nor a
// zero expectation reaches the division.
std::string ratio_text(uint32_t count, double expected) {
    if (!(expected > 0)) return "-";
    return number(count / expected, count / expected < 10 ? 2 : 1);
}

// Reads positions backwards and swaps letters by index: in ACGT order the complement of l is 3 - l
// (A 0 with T 3, C 1 with G 2). The A count of the first position is thus the T count of the last.
LetterCounts reverse_complement(const LetterCounts& letters) {
    LetterCounts rc{};
    for (size_t p = 0; p < kMotifLength; ++p)
        for (size_t l = 0; l < kLetterCount; ++l) rc[p][l] = letters[kMotifLength - 1 - p][kLetterCount - 1 - l];
    return rc;
}

// td.num forbids line breaks and its notes would inherit that, so the rule after it allows them
// again and limits the width; otherwise a masking note would stretch its column. The svg text rule
// sets the axis and histogram labels but not the logo letters, which are paths.
const char* kStyle = R"(
body { font-family: sans-serif; margin: 24px; color: #222; }
h1 { font-size: 1.4em; margin-bottom: 4px; }
table.settings td { padding: 1px 12px 1px 0; font-size: 0.9em; }
table.motifs { border-collapse: collapse; margin-top: 16px; }
table.motifs th, table.motifs td { border-bottom: 1px solid #ddd; padding: 6px 10px;
  text-align: left; vertical-align: middle; }
table.motifs th { background: #f3f3f3; font-size: 0.9em; white-space: nowrap; }
td.word { font-family: monospace; font-size: 1.15em; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.num .note { white-space: normal; max-width: 10em; }
table.run td { padding: 1px 12px 1px 0; font-size: 0.9em; vertical-align: top; }
table.run code { white-space: pre-wrap; word-break: break-all; }
ul.warnings li { color: #9a3412; font-size: 0.9em; }
ul.files { font-size: 0.9em; }
.logos { display: flex; gap: 10px; align-items: flex-end; }
.logos figure { margin: 0; text-align: center; }
.logos figcaption, .note { font-size: 0.75em; color: #666; }
svg text { font-family: sans-serif; font-size: 9px; fill: #666; }
)";

// One logo column: the letters stacked upward by their share of the column's information, the
// largest last; `x` is the column's left edge and `height` stands for 2 bits.
std::string stacked_glyphs(const std::array<double, kLetterCount>& column, double x, double column_width,
                           double height) {
    // Information is 2 bits plus the sum of f log2 f. Shares of 0.5 and 0.5 give 2 - 0.5 - 0.5 = 1
    // bit. Zero shares are left out because log2 0 is minus infinity and the product would be NaN.
    double information = kMaxBits;
    for (const double f : column)
        if (f > 0) information += f * std::log2(f);
    std::array<size_t, kLetterCount> order = {0, 1, 2, 3};
    // Smallest share first, since drawing starts at the baseline and works upward. Equal shares
    // keep ACGT order, so the same counts give the same picture.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return column[a] < column[b]; });
    std::string svg;
    // Upper edge of the stack so far; it starts at the baseline and gets smaller as letters are
    // added.
    double top = height;
    for (const size_t l : order) {
        // With two letters at 0.5 and a height of 80, each gets 0.5 * 1 * 80 / 2 = 20 px and the
        // stack ends at 40 px, half the axis for 1 bit.
        const double h = column[l] * information * height / kMaxBits;
        // Skipping before top moves means that a letter left out makes no gap. Zero shares end
        // here too, and a column of four equal shares stays blank.
        if (h < kMinGlyphHeight) continue;
        top -= h;
        svg += "<path class=\"glyph\" data-letter=\"";
        svg += kLetters[l];
        // The outline is scaled first and then moved, so x and top are in px of the logo: a letter
        // 20 px high in a 22 px column is scaled by 0.2 both ways.
        svg += "\" d=\"" + std::string(kGlyphs[l].path) + "\" fill=\"" + kGlyphs[l].colour + "\" fill-rule=\"" +
               kGlyphs[l].fill_rule + "\" transform=\"translate(" + number(x, 2) + " " + number(top, 3) + ") scale(" +
               number((column_width - 2) / 100.0, 4) + " " + number(h / 100.0, 5) + ")\"/>";
    }
    return svg;
}

}  // namespace

// Works in one pass, so the & of an entity just written is not escaped again. Calling it twice on
// a text does escape it twice: & becomes &amp;amp;. Bytes of UTF-8 characters pass unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Draws the axis, then one stack and one position number per column. Counts without sites become
// 0.25 per letter in site_probabilities, so such a logo shows its axis and numbers but no letters.
std::string logo_svg(const LetterCounts& counts, bool reverse) {
    // The counts are reversed before they are divided, so both logos of a motif come from the same
    // sites.
    const auto probabilities = site_probabilities(reverse ? reverse_complement(counts) : counts);
    const double width = kAxisWidth + kColumnWidth * kMotifLength + 2;
    // 14 px under the baseline for the position numbers.
    const double height = kLogoHeight + 14;
    std::string svg = "<svg class=\"logo\" width=\"" + number(width, 0) + "\" height=\"" + number(height, 0) +
                      "\" viewBox=\"0 0 " + number(width, 0) + " " + number(height, 0) + "\" role=\"img\">";
    // Axis: 0, 1 and 2 bits.
    svg += "<line x1=\"" + number(kAxisWidth - 2, 1) + "\" y1=\"0\" x2=\"" + number(kAxisWidth - 2, 1) + "\" y2=\"" +
           number(kLogoHeight, 1) + "\" stroke=\"#999\"/>";
    for (int bits = 0; bits <= 2; ++bits) {
        const double y = kLogoHeight - bits * kLogoHeight / kMaxBits;
        // y is the baseline of the text. The label for 2 bits would sit at y = 0, above the
        // visible area, so it is lowered to 8.
        svg += "<text x=\"" + number(kAxisWidth - 5, 1) + "\" y=\"" + number(std::max(y, 8.0), 1) +
               "\" text-anchor=\"end\">" + std::to_string(bits) + "</text>";
    }
    for (size_t p = 0; p < kMotifLength; ++p) {
        const double x = kAxisWidth + kColumnWidth * static_cast<double>(p) + 1;
        svg += stacked_glyphs(probabilities[p], x, kColumnWidth, kLogoHeight);
        svg += "<text x=\"" + number(x + (kColumnWidth - 2) / 2, 1) + "\" y=\"" + number(kLogoHeight + 11, 1) +
               "\" text-anchor=\"middle\">" + std::to_string(p + 1) + "</text>";
    }
    svg += "</svg>";
    return svg;
}

// Takes probabilities, not counts. first_slot + columns.size() must not exceed slots, or the last
// columns fall outside the picture. Two logos drawn with the same slots and column_width have
// equal widths, so their slots line up when one is placed under the other.
std::string columns_logo_svg(const std::vector<std::array<double, kLetterCount>>& columns, size_t first_slot,
                             size_t slots, double column_width, double height) {
    const double width = column_width * static_cast<double>(slots) + 2;
    std::string svg = "<svg class=\"matchlogo\" width=\"" + number(width, 0) + "\" height=\"" + number(height + 2, 0) +
                      "\" viewBox=\"0 0 " + number(width, 0) + " " + number(height + 2, 0) + "\" role=\"img\">";
    svg += "<line x1=\"0\" y1=\"" + number(height, 1) + "\" x2=\"" + number(width, 0) + "\" y2=\"" + number(height, 1) +
           "\" stroke=\"#ddd\"/>";
    for (size_t p = 0; p < columns.size(); ++p)
        svg += stacked_glyphs(columns[p], column_width * static_cast<double>(first_slot + p) + 1, column_width, height);
    svg += "</svg>";
    return svg;
}

// Bars are scaled to the fullest bin of this motif, so heights can't be compared between motifs;
// the tooltip of each bar gives the count. lengths is indexed by the site's sequence and must
// cover every sequence that has a site.
std::string positions_svg(const std::vector<MotifSite>& sites, const std::vector<int32_t>& lengths) {
    std::array<uint32_t, kPositionBins> bins{};
    for (const MotifSite& site : sites) {
        const double length = static_cast<double>(lengths[site.sequence]);
        // start is 0-based, so half the motif length leads to the centre: in a sequence of 100,
        // start 0 gives 0.04 and bin 0, start 92 gives 0.96 and bin 19.
        const double centre = (static_cast<double>(site.start) + kMotifLength / 2.0) / length;
        // The clamp keeps the index inside the array even when a length doesn't fit its site.
        bins[static_cast<size_t>(std::clamp(static_cast<int>(centre * kPositionBins), 0, kPositionBins - 1))]++;
    }
    // At least 1, so that a motif without sites gives flat bars rather than 0 / 0.
    const uint32_t highest = std::max<uint32_t>(1, *std::max_element(bins.begin(), bins.end()));
    const double bar = kHistogramWidth / kPositionBins;
    const double plot = kHistogramHeight - 10;
    std::string svg = "<svg class=\"positions\" width=\"" + number(kHistogramWidth, 0) + "\" height=\"" +
                      number(kHistogramHeight, 0) + "\" viewBox=\"0 0 " + number(kHistogramWidth, 0) + " " +
                      number(kHistogramHeight, 0) + "\" role=\"img\">";
    for (int b = 0; b < kPositionBins; ++b) {
        // With 5 sites in a bin and 10 in the fullest, 30 * 5 / 10 = 15 px.
        const double h = plot * bins[static_cast<size_t>(b)] / highest;
        svg += "<rect x=\"" + number(b * bar + 0.5, 2) + "\" y=\"" + number(plot - h, 2) + "\" width=\"" +
               number(bar - 1, 2) + "\" height=\"" + number(h, 2) + "\" fill=\"#6a7fdb\"><title>" +
               std::to_string(bins[static_cast<size_t>(b)]) + " sites</title></rect>";
    }
    svg += "<line x1=\"0\" y1=\"" + number(plot, 1) + "\" x2=\"" + number(kHistogramWidth, 0) + "\" y2=\"" +
           number(plot, 1) + "\" stroke=\"#999\"/>";
    svg += "<line x1=\"" + number(kHistogramWidth / 2, 1) + "\" y1=\"0\" x2=\"" + number(kHistogramWidth / 2, 1) +
           "\" y2=\"" + number(plot, 1) + "\" stroke=\"#bbb\" stroke-dasharray=\"2 2\"/>";
    svg += "<text x=\"0\" y=\"" + number(kHistogramHeight - 1, 0) + "\">5'</text><text x=\"" +
           number(kHistogramWidth, 0) + "\" y=\"" + number(kHistogramHeight - 1, 0) +
           "\" text-anchor=\"end\">3'</text><text x=\"" + number(kHistogramWidth / 2, 1) + "\" y=\"" +
           number(kHistogramHeight - 1, 0) + "\" text-anchor=\"middle\">centre</text>";
    svg += "</svg>";
    return svg;
}

// motifs are written in the order given. Their sites index into lengths, and known_cells, when
// filled, runs parallel to motifs.
std::string report_html(const ReportPage& page, const std::vector<ReportedMotif>& motifs,
                        const std::vector<int32_t>& lengths) {
    // Divisor for the mean length and the percentages; at least 1, so an empty set gives 0 rather
    // than a division by zero.
    const double n = std::max<double>(1.0, page.sequence_count);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>octamotif: " +
                       html_escape(page.positive_file) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>octamotif report: " + html_escape(page.positive_file) + "</h1>\n";
    html += "<table class=\"run\">\n";
    // Only value is escaped; id and label go in as they are and have to be plain literals.
    const auto run_line = [&html](const char* id, const char* label, const std::string& value, bool code) {
        if (value.empty()) return;
        html += std::string("<tr id=\"") + id + "\"><td>" + label + "</td><td>" + (code ? "<code>" : "") +
                html_escape(value) + (code ? "</code>" : "") + "</td></tr>\n";
    };
    // The prefix is added only to a version that is there; otherwise the value would not be empty
    // and run_line would write the line.
    run_line("version", "Version", page.version.empty() ? "" : "octamotif " + page.version, false);
    run_line("command", "Command line", page.command_line, true);
    run_line("started", "Started", page.start_time, false);
    run_line("run-time", "Run time", page.run_time, false);
    run_line("background", "Background", page.background, false);
    run_line("stop", "Search stopped", page.stop_reason, false);
    html += "</table>\n";
    if (!page.warnings.empty()) {
        html += "<ul class=\"warnings\">\n";
        for (const std::string& warning : page.warnings) html += "<li>" + html_escape(warning) + "</li>\n";
        html += "</ul>\n";
    }
    if (!page.files.empty()) {
        html += "<ul class=\"files\">\n";
        for (const auto& [name, what] : page.files)
            html += "<li><a href=\"" + html_escape(name) + "\">" + html_escape(name) + "</a>: " + html_escape(what) +
                    "</li>\n";
        html += "</ul>\n";
    }
    html += "<p class=\"setsize\">" + std::to_string(page.sequence_count) + " sequences, " +
            std::to_string(page.nucleotide_count) + " nucleotides (mean length " +
            number(static_cast<double>(page.nucleotide_count) / n, 1) + ")</p>\n";
    html += "<table class=\"settings\">\n";
    for (const auto& [label, value] : page.settings)
        html += "<tr><td>" + html_escape(label) + "</td><td>" + html_escape(value) + "</td></tr>\n";
    html += "</table>\n";
    if (motifs.empty()) {
        html += "<p class=\"none\">No motif reached the minimum score.</p>\n";
    } else {
        // The first motif decides the header and the cells of all rows, so a list must not mix
        // motifs with and without a control.
        const bool control = has_control(motifs.front());
        html += std::string(control ? "<table class=\"motifs\">\n<tr><th>Rank</th><th>Motif</th><th>Logo (bits)</th>"
                                      "<th>Presence</th><th>In the control</th><th>Ratio</th><th>-log10 p</th>"
                                      "<th>E-value</th><th>Sites</th><th>Site positions</th>"
                                    : "<table class=\"motifs\">\n<tr><th>Rank</th><th>Motif</th><th>Logo (bits)</th>"
                                      "<th>Presence</th><th>Expected by chance</th><th>Ratio</th><th>Score</th>"
                                      "<th>p-value</th><th>E-value</th><th>Sites</th><th>Site positions</th>") +
                std::string(page.known_cells.empty() ? "" : "<th>Known motifs</th>") + "</tr>\n";
        for (const ReportedMotif& motif : motifs) {
            const std::string word = code_to_string(motif.code);
            html += "<tr class=\"motif\"><td class=\"num\">" + std::to_string(motif.rank) + "</td><td class=\"word\">" +
                    word + "</td><td><div class=\"logos\"><figure>" + logo_svg(motif.letters, false) + "<figcaption>" +
                    word + "</figcaption></figure><figure>" + logo_svg(motif.letters, true) + "<figcaption>" +
                    code_to_string(reverse_complement(motif.code)) +
                    " (reverse complement)</figcaption></figure></div></td>";
            // Sequences with the motif as a share of the whole set, so 37 of 200 is 18.5%. The
            // divisor stays the whole set even when sequences were left out for an earlier motif;
            // the note says so. min keeps a larger masking value on the last note.
            html += "<td class=\"num\">" + number(100.0 * motif.count / n, 1) + "%<div class=\"note\">" +
                    std::to_string(motif.count) + " of " + std::to_string(page.sequence_count) +
                    kMaskingNotes[std::min<size_t>(motif.masking, 2)] + "</div></td>";
            // Each branch has to write as many cells as its header has columns: four here, five in
            // the other.
            if (control) {
                const FisherColumns c = fisher_columns(motif, page.sequence_count);
                html += "<td class=\"num\">" + c.control + "<div class=\"note\">" +
                        std::to_string(motif.control_count) + " of " + std::to_string(motif.control_sequences) +
                        "</div></td>";
                html += "<td class=\"num\">" + c.ratio + "</td><td class=\"num\">" + c.score +
                        "</td><td class=\"num\">" + c.e_value + "</td>";
            } else {
                // expected is a number of sequences like count, so dividing it by n makes it
                // comparable with the presence.
                html += "<td class=\"num\">" + number(100.0 * motif.expected / n, 1) + "%</td>";
                html += "<td class=\"num\">" + ratio_text(motif.count, motif.expected) + "</td>";
                html += "<td class=\"num\">" + number(motif.score, 2) + "</td>";
                // Written from the logarithm, because values such as 1e-949 are too small for a
                // double and would print as 0.
                html += "<td class=\"num\">" + power_of_ten_text(motif.log10_p) + "</td>";
                html += "<td class=\"num\">" + power_of_ten_text(motif.log10_e) + "</td>";
            }
            html += "<td class=\"num\">" + std::to_string(motif.sites.size()) + "</td>";
            html += "<td>" + positions_svg(motif.sites, lengths) + "</td>";
            // The row's index comes from the motif's address, which works because the loop refers
            // to the elements of motifs and not to copies.
            const size_t row = static_cast<size_t>(&motif - motifs.data());
            if (row < page.known_cells.size()) html += "<td class=\"known\">" + page.known_cells[row] + "</td>";
            html += "</tr>\n";
        }
        html += "</table>\n";
    }
    if (page.skipped_shifted > 0)
        html += "<p class=\"note\" id=\"skipped\">" + std::to_string(page.skipped_shifted) +
                (page.skipped_shifted == 1 ? " motif was left out as a copy of an earlier motif"
                                           : " motifs were left out as copies of earlier motifs") +
                " shifted by one position (--keep-shifted reports them).</p>\n";
    html +=
        "<p class=\"note\">Presence: share of sequences with at least one site when the motif was found. "
        "Ratio: presence over the presence expected by chance. p-value: chance of the score or more for one "
        "motif; E-value: p-value &times; 15<sup>8</sup>, the number of motifs expected to score as well by chance. "
        "Logos are drawn from all sites (letter height = frequency &times; information content). "
        "Site positions: centres of the sites along their sequences.</p>\n" +
        page.footer_html + "</body>\n</html>\n";
    return html;
}

}  // namespace octamotif
