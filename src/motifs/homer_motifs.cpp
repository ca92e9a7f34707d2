/*
 * Reads and writes motifs with one text row per position. While reading, the motif being filled is
 * the last of the vector: a header appends one without columns, the rows extend it, and the next
 * header or the end of the text checks that it got some. A header's threshold is not read; the
 * writer works out the threshold and the consensus from the matrix.
 */
#include "motifs/homer_motifs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace octamotif {

namespace {

constexpr double kThresholdShare = 0.6;      // of the best log-odds score
constexpr double kLowestProbability = 1e-3;  // floor of a probability in the log-odds score

// Empty fields are kept so that each field holds its place: "ACGT", two tabs and "5" give "ACGT",
// "" and "5". There is at least one field even for empty text, so fields[0] can be read unchecked.
std::vector<std::string_view> tab_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    while (true) {
        const size_t tab = text.find('\t');
        fields.push_back(trim(text.substr(0, tab)));
        if (tab == std::string_view::npos) break;
        text.remove_prefix(tab + 1);
    }
    return fields;
}

}  // namespace

std::vector<MotifMatrix> read_homer_motifs(std::string_view text, const std::string& source) {
    std::vector<MotifMatrix> motifs;
    size_t header_line = 0;
    // Checks the last motif, if there is one. It has to run before a new header is pushed and
    // header_line moves on, or the error would name the wrong motif and line.
    const auto close = [&]() {
        if (!motifs.empty() && motifs.back().columns.empty())
            throw_motif_error(source, header_line, "motif " + motifs.back().id + " has no rows");
    };
    for (const TextLine& line : split_lines(text)) {
        const std::string_view t = trim(line.text);
        if (t.empty()) continue;
        if (t.front() == '>') {
            close();
            const std::vector<std::string_view> fields = tab_fields(t.substr(1));
            MotifMatrix motif;
            motif.name = std::string(fields[0]);
            // A header with only a consensus uses it as the id too. With an empty consensus but a
            // name, the id is the name and the motif is accepted; the error below needs both to be
            // empty.
            motif.id = fields.size() > 1 && !fields[1].empty() ? std::string(fields[1]) : motif.name;
            if (motif.id.empty()) throw_motif_error(source, line.number, "'>' header without a consensus or a name");
            motifs.push_back(std::move(motif));
            header_line = line.number;
            continue;
        }
        if (motifs.empty()) throw_motif_error(source, line.number, "matrix row before the first '>' header");
        const std::vector<std::string_view> fields = split_fields(t);
        if (fields.size() != 4)
            throw_motif_error(source, line.number,
                              "motif " + motifs.back().id + ": row has " + std::to_string(fields.size()) +
                                  " values, expected 4 (A C G T)");
        MatrixColumn values{};
        for (size_t l = 0; l < 4; ++l) values[l] = parse_count(fields[l], source, line.number);
        motifs.back().columns.push_back(normalised_column(values, source, line.number));
    }
    close();
    return motifs;
}

std::string homer_motifs_text(const std::vector<MotifMatrix>& motifs) {
    std::string text;
    char number[32];
    for (const MotifMatrix& motif : motifs) {
        double best = 0;
        // A column with a largest probability of 1 adds ln(1 / 0.25) = 1.386294, and an even
        // column adds 0. Eight columns of the first kind give 11.090355 and a threshold of
        // 6.654213. The floor keeps the logarithm finite should a column hold only zeros.
        for (const MatrixColumn& column : motif.columns)
            best += std::log(std::max(kLowestProbability, *std::max_element(column.begin(), column.end())) / 0.25);
        std::snprintf(number, sizeof number, "%.6f", kThresholdShare * best);
        std::string id = motif.id;
        // A tab inside the id would split it and push the threshold out of the third field.
        std::replace(id.begin(), id.end(), '\t', ' ');
        text += '>';
        text += consensus_of(motif);
        text += '\t';
        text += id;
        text += '\t';
        text += number;
        text += '\n';
        for (const MatrixColumn& column : motif.columns) {
            for (size_t l = 0; l < 4; ++l) {
                if (l > 0) text += '\t';
                text += matrix_number(column[l]);
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace octamotif
