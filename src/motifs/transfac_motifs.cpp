/*
 * Turns records of line codes into motifs, and motifs back into such records. Reading is one pass
 * steered by two flags: in_record is set by the first non-blank line after a "//", and in_matrix
 * holds only while numbered rows follow the P0 line. A Record gathers the raw values, and finished
 * checks and normalises them when the record ends, so a missing id or matrix is reported only
 * then.
 */
#include "motifs/transfac_motifs.hpp"

#include <cctype>
#include <cstdio>

namespace octamotif {

namespace {

// The results are the indexes of a MatrixColumn. Lower case is accepted, and any other character,
// N included, gives -1.
int letter_index(char letter) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

// One record as gathered so far. raw keeps the values as written, because the site count is taken
// from them before they are normalised; order means something only once has_header is set.
struct Record {
    size_t first_line = 0;
    std::string ac, id, na, taxon, family, tf_class;
    std::array<int, 4> order{};  // matrix field k holds letter order[k]
    bool has_header = false;
    size_t header_line = 0;
    std::vector<MatrixColumn> raw;
};

// Called at "//" or at the end of the text, with end_line the last line of the record. The rows do
// not keep their line numbers, so a column that cannot be normalised is reported at end_line.
MotifMatrix finished(Record& record, const std::string& source, size_t end_line) {
    if (record.ac.empty() && record.id.empty())
        throw_motif_error(source, record.first_line, "record has neither an AC nor an ID line");
    const std::string label = record.ac.empty() ? record.id : record.ac;
    if (!record.has_header) throw_motif_error(source, end_line, "record " + label + " has no matrix (no P0 line)");
    if (record.raw.empty()) throw_motif_error(source, record.header_line, "record " + label + ": P0 line without rows");
    MotifMatrix motif;
    motif.id = label;
    // NA serves as the name only where AC is missing and ID had to become the id.
    motif.name = record.ac.empty() ? record.na : record.id;
    motif.taxon = record.taxon;
    motif.family = record.family;
    motif.tf_class = record.tf_class;
    motif.sites = sites_of_counts(record.raw);
    for (const MatrixColumn& values : record.raw) motif.columns.push_back(normalised_column(values, source, end_line));
    return motif;
}

// The line must have at least two characters, or substr throws; the callers have already matched a
// two-letter code.
std::string value_of(std::string_view line) { return std::string(trim(line.substr(2))); }

}  // namespace

std::vector<MotifMatrix> read_transfac_motifs(std::string_view text, const std::string& source) {
    std::vector<MotifMatrix> motifs;
    Record record;
    bool in_record = false, in_matrix = false;
    size_t last_line = 0;
    for (const TextLine& line : split_lines(text)) {
        last_line = line.number;
        const std::string_view t = line.text;
        if (trim(t).empty()) continue;
        if (!in_record) {
            // A fresh Record keeps the header flag, rows and texts of the previous record from
            // leaking into this one.
            record = Record{};
            record.first_line = line.number;
            in_record = true;
        }
        const std::string_view code = t.substr(0, 2);
        if (code == "//") {
            // A "//" with no record before it has just opened one itself, and fails in finished
            // for want of an id.
            motifs.push_back(finished(record, source, line.number));
            in_record = in_matrix = false;
            continue;
        }
        if (in_matrix && std::isdigit(static_cast<unsigned char>(t[0]))) {
            const std::vector<std::string_view> fields = split_fields(t);
            // A row is a position, four values and possibly more, such as a consensus letter. The
            // position's value is not checked, and fields after the fifth are ignored.
            if (fields.size() < 5)
                throw_motif_error(source, line.number,
                                  "matrix row has " + std::to_string(fields.size() - 1) + " values, expected 4");
            MatrixColumn values{};
            // Values follow the order of the P0 line: after "P0 T G C A", order is {3, 2, 1, 0}
            // and the first value goes to values[3], the place of T.
            for (size_t k = 0; k < 4; ++k)
                values[static_cast<size_t>(record.order[k])] = parse_count(fields[k + 1], source, line.number);
            record.raw.push_back(values);
            continue;
        }
        // Any line that is not a row closes the matrix, so numbered lines after it reach the error
        // at the end of this chain instead of being added. Codes not handled below, such as XX,
        // have no other effect.
        in_matrix = false;
        if (code == "P0" || code == "PO") {
            if (record.has_header) throw_motif_error(source, line.number, "second P0 line in one record");
            const std::vector<std::string_view> letters = split_fields(t.substr(2));
            unsigned seen = 0;
            for (size_t k = 0; k < letters.size() && k < 4; ++k) {
                const int l = letters[k].size() == 1 ? letter_index(letters[k][0]) : -1;
                // Stopping at an unknown or repeated letter leaves seen incomplete, which the
                // check below refuses: "A C G G" ends with seen = 7 instead of 15. The size test
                // there catches a fifth letter.
                if (l < 0 || (seen >> l & 1u)) break;
                seen |= 1u << l;
                record.order[k] = l;
            }
            if (letters.size() != 4 || seen != 0xFu)
                throw_motif_error(source, line.number,
                                  "P0 line '" + std::string(trim(t)) + "' does not name the letters A, C, G and T");
            record.has_header = in_matrix = true;
            record.header_line = line.number;
        } else if (code == "AC") {
            record.ac = value_of(t);
        } else if (code == "ID") {
            record.id = value_of(t);
        } else if (code == "NA") {
            record.na = value_of(t);
        } else if (code == "CC") {
            const std::string value = value_of(t);
            // Stores what follows the key exactly as it stands. A later CC line with the same key
            // replaces the earlier value, and one with no known key is ignored.
            const auto take = [&value](const char* key, std::string& into) {
                const std::string k = key;
                if (value.rfind(k, 0) == 0) into = value.substr(k.size());
            };
            take("tax_group:", record.taxon);
            take("tf_family:", record.family);
            take("tf_class:", record.tf_class);
        } else if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            throw_motif_error(source, line.number, "matrix row outside a matrix (after an XX or another line)");
        }
    }
    // A last record without its "//" still counts when it holds a matrix.
    if (in_record) motifs.push_back(finished(record, source, last_line));
    return motifs;
}

std::string transfac_motifs_text(const std::vector<MotifMatrix>& motifs) {
    std::string text;
    for (const MotifMatrix& motif : motifs) {
        // A motif without a name gets its id on the ID line too, so reading the text back gives
        // the id as its name.
        text += "AC " + motif.id + "\nXX\nID " + (motif.name.empty() ? motif.id : motif.name) + "\nXX\n";
        text += "P0\tA\tC\tG\tT\n";
        // Turns probabilities back into counts: 0.25 with 20 sites is written as 5. With unknown
        // sites the probabilities stay as they are, and since they sum to about 1 they read back
        // as unknown sites again.
        const double scale = motif.sites > 0 ? motif.sites : 1.0;
        char position[32];
        for (size_t p = 0; p < motif.columns.size(); ++p) {
            // Rows count from 01. The leading digit is what read_transfac_motifs recognises a
            // matrix row by.
            std::snprintf(position, sizeof position, "%02zu", p + 1);
            text += position;
            for (const double v : motif.columns[p]) {
                text += '\t';
                text += matrix_number(v * scale);
            }
            text += "\n";
        }
        text += "XX\n";
        // Set by the lambda when it writes a line, so that the closing XX appears only after at
        // least one CC line.
        bool comments = false;
        const auto comment = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            text += std::string("CC ") + key + value + "\n";
            comments = true;
        };
        comment("tax_group:", motif.taxon);
        comment("tf_family:", motif.family);
        comment("tf_class:", motif.tf_class);
        if (comments) text += "XX\n";
        text += "//\n";
    }
    return text;
}

}  // namespace octamotif
