/*
 * Groundwork for reading and writing motif text: numbered lines, fields, checked numbers, and
 * columns scaled to sum to 1. A reader takes lines from split_lines, cuts them with split_fields,
 * and passes each field through parse_count and each column through normalised_column.
 * sites_of_counts has to see the raw columns, as normalised ones no longer tell counts from
 * frequencies. Lines and fields are views into the caller's text, which must outlive them.
 */
#include "motifs/motif_matrix.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace octamotif {

namespace {

constexpr double kCountsAbove = 1.5;  // a column summing to more than this holds counts, not frequencies

// IUPAC letter of a set of ACGT letters, bit 0 = A ... bit 3 = T.
constexpr char kIupacOfSet[16] = {'N', 'A', 'C', 'M', 'G', 'R', 'S', 'V', 'T', 'W', 'Y', 'H', 'K', 'D', 'B', 'N'};

}  // namespace

void throw_motif_error(const std::string& source, size_t line, const std::string& what) {
    throw MotifFileError(source + ":" + std::to_string(line) + ": " + what);
}

// Reversing a column complements it only because the letters stand in the order ACGT, where A
// mirrors T and C mirrors G. Id, name, sites and the other texts are carried over unchanged.
MotifMatrix reverse_complement(const MotifMatrix& motif) {
    MotifMatrix rc = motif;
    rc.columns.assign(motif.columns.rbegin(), motif.columns.rend());
    for (MatrixColumn& column : rc.columns) std::reverse(column.begin(), column.end());  // ACGT -> TGCA
    return rc;
}

std::string consensus_of(const MotifMatrix& motif) {
    std::string word;
    for (const MatrixColumn& column : motif.columns) {
        std::array<int, 4> order = {0, 1, 2, 3};
        // Stable, so equal letters keep the order ACGT: {0.5, 0.5, 0, 0} gives A, not C or M.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return column[a] > column[b]; });
        unsigned set = 0;
        double total = 0;
        const double needed[3] = {0.5, 0.75, 0.9};
        // Takes the fewest letters that reach their threshold. For {0.4, 0.1, 0.4, 0.1}, 0.4
        // misses 0.5, then A and G with 0.8 pass 0.75, setting bits 0 and 2: entry 5, the letter
        // R. Four values of 0.25 miss all three thresholds, so set stays 0 and gives N.
        for (int k = 0; k < 3 && set == 0; ++k) {
            total = 0;
            for (int i = 0; i <= k; ++i) total += column[order[i]];
            if (total >= needed[k])
                for (int i = 0; i <= k; ++i) set |= 1u << order[i];
        }
        word += kIupacOfSet[set];
    }
    return word;
}

std::vector<TextLine> split_lines(std::string_view text) {
    std::vector<TextLine> lines;
    size_t number = 1;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({number++, line});
        // A last line without a newline ends here; npos + 1 would wrap to 0, remove nothing and
        // loop forever. A final newline adds no empty line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        // Trailing blanks leave begin at the end of the text, and this check keeps them from
        // adding an empty field.
        if (i > begin) fields.push_back(text.substr(begin, i - begin));
    }
    return fields;
}

double parse_count(std::string_view field, const std::string& source, size_t line) {
    double value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    // The ptr test refuses trailing characters as in "12x"; the isfinite test is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        throw_motif_error(source, line, "'" + std::string(field) + "' is not a number");
    if (value < 0) throw_motif_error(source, line, "'" + std::string(field) + "' is negative");
    return value + 0.0;  // -0 reads as 0, so that no writer prints a minus sign
}

MatrixColumn normalised_column(const MatrixColumn& values, const std::string& source, size_t line) {
    const double total = values[0] + values[1] + values[2] + values[3];
    // Written as a negation so that a NaN total is refused as well.
    if (!(total > 0)) throw_motif_error(source, line, "the column's four values sum to 0");
    // Finite values can still overflow when added, as four times 1e308 does, and dividing by
    // infinity would turn every share into 0.
    if (!std::isfinite(total)) throw_motif_error(source, line, "the column's four values are too large to add up");
    return {values[0] / total, values[1] / total, values[2] / total, values[3] / total};
}

double sites_of_counts(const std::vector<MatrixColumn>& raw) {
    double sites = 0;
    for (const MatrixColumn& column : raw) sites = std::max(sites, column[0] + column[1] + column[2] + column[3]);
    // Column sums of 18, 20 and 19 give 20 sites; frequencies rounded to a sum of 1.01 give 0,
    // meaning unknown.
    return sites > kCountsAbove ? sites : 0.0;
}

std::string matrix_number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace octamotif
