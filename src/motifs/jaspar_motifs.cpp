/*
 * Reads and writes motifs with one text row per letter, while MotifMatrix holds one column per
 * position. The reader collects rows in a Record through add_row, and finished checks and
 * transposes it when the next header or the end of the text closes it. Blank lines are skipped and
 * close nothing, so two matrices in a text are told apart only by a header.
 */
#include "motifs/jaspar_motifs.hpp"

#include <bit>
#include <cctype>

namespace octamotif {

namespace {

constexpr char kRowLetters[] = "ACGT";

// A record's rows either all carry letters, tracked in seen, or all come bare, counted in
// unlabelled; add_row keeps one of the two at zero.
struct Record {
    size_t line = 0;  // header line, or first row of a record without one
    std::string id, name;
    std::array<std::vector<double>, 4> rows;
    std::array<size_t, 4> row_lines{};
    unsigned seen = 0;  // bit l: the row of letter l was given
    size_t unlabelled = 0;
};

// One row: an optional letter, optional brackets, the values.
void add_row(Record& record, std::string_view text, size_t number, const std::string& source) {
    // The text must hold more than blanks, since rest[0] is read unchecked; the reader skips blank
    // lines before calling.
    std::string_view rest = trim(text);
    int letter = -1;
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    if (std::isalpha(static_cast<unsigned char>(rest[0]))) {
        for (int l = 0; l < 4; ++l)
            if (first == kRowLetters[l]) letter = l;
        // The letter has to stand alone or touch the bracket: "A 1 2" and "a[1 2]" pass, while
        // "ACGT" is refused.
        if (letter < 0 || (rest.size() > 1 && rest[1] != ' ' && rest[1] != '\t' && rest[1] != '['))
            throw_motif_error(
                source, number,
                "row starts with '" + std::string(rest.substr(0, 12)) + "', expected A, C, G or T or a number");
        if (record.unlabelled > 0) throw_motif_error(source, number, "row with a letter after rows without one");
        rest = trim(rest.substr(1));
    } else {
        if (record.seen != 0)
            throw_motif_error(source, number, "row without a letter in a matrix whose rows carry letters");
        if (record.unlabelled == 4) throw_motif_error(source, number, "a fifth matrix row; a DNA matrix has four");
        // The count before the increment is the row's index, so bare rows become A, C, G and T in
        // turn.
        letter = static_cast<int>(record.unlabelled++);
    }
    if (!rest.empty() && rest.front() == '[') {
        // A lone '[' fails this test too, so at least two characters are left and the length below
        // cannot wrap.
        if (rest.back() != ']') throw_motif_error(source, number, "'[' without its closing ']'");
        rest = rest.substr(1, rest.size() - 2);
    }
    const size_t l = static_cast<size_t>(letter);
    // The shift binds tighter than the '&'. With A and G given, seen is binary 101; for another G,
    // 101 >> 2 is 1 and the row is refused.
    if (record.seen >> l & 1u) throw_motif_error(source, number, std::string("a second row for ") + kRowLetters[l]);
    // A bare row has already raised unlabelled above, so only lettered rows set a bit; a bit set
    // for a bare row would make the next bare row fail.
    if (record.unlabelled == 0) record.seen |= 1u << l;
    for (const std::string_view field : split_fields(rest))
        record.rows[l].push_back(parse_count(field, source, number));
    record.row_lines[l] = number;
    if (record.rows[l].empty()) throw_motif_error(source, number, std::string("row ") + kRowLetters[l] + " is empty");
}

MotifMatrix finished(const Record& record, const std::string& source, size_t end_line) {
    const std::string label = record.id.empty() ? "matrix" : "matrix " + record.id;
    // Rows for A, C and T set seen to binary 1011, which counts as 3 and is refused below.
    const size_t rows = record.unlabelled > 0 ? record.unlabelled : static_cast<size_t>(std::popcount(record.seen));
    // A record without rows is reported at its header, a partly filled one at the line where it
    // ended.
    if (rows != 4)
        throw_motif_error(source, rows == 0 ? record.line : end_line,
                          label + " has " + std::to_string(rows) + " rows, expected 4 (A, C, G, T)");
    // Not zero once four rows are in, because add_row refuses an empty one.
    const size_t width = record.rows[0].size();
    for (size_t l = 1; l < 4; ++l)
        if (record.rows[l].size() != width)
            throw_motif_error(source, record.row_lines[l],
                              label + ": row " + kRowLetters[l] + " has " + std::to_string(record.rows[l].size()) +
                                  " values, row A " + std::to_string(width));
    std::vector<MatrixColumn> raw(width);
    // Transposes: the first values of rows A, C, G and T form column 0.
    for (size_t p = 0; p < width; ++p)
        for (size_t l = 0; l < 4; ++l) raw[p][l] = record.rows[l][p];
    MotifMatrix motif;
    motif.id = record.id.empty() ? "matrix" + std::to_string(record.line) : record.id;
    motif.name = record.name;
    // Taken from the values as read, because the normalised columns no longer show their totals.
    motif.sites = sites_of_counts(raw);
    // A column spans four lines of the file, so an error in it is reported at row A's.
    for (size_t p = 0; p < width; ++p) motif.columns.push_back(normalised_column(raw[p], source, record.row_lines[0]));
    return motif;
}

}  // namespace

std::vector<MotifMatrix> read_jaspar_motifs(std::string_view text, const std::string& source) {
    std::vector<MotifMatrix> motifs;
    Record record;
    bool open = false;
    size_t last = 0;
    for (const TextLine& line : split_lines(text)) {
        const std::string_view t = trim(line.text);
        if (t.empty()) continue;
        last = line.number;
        if (t.front() == '>') {
            // The finished record must be stored before the reset below discards its rows.
            if (open) motifs.push_back(finished(record, source, line.number));
            record = Record{};
            record.line = line.number;
            const std::vector<std::string_view> fields = split_fields(t.substr(1));
            if (fields.empty()) throw_motif_error(source, line.number, "'>' header without an id");
            record.id = std::string(fields[0]);
            // The name is the rest of the header (JASPAR writes one word; pfm files may write more).
            const size_t after = t.find(fields[0]) + fields[0].size();
            record.name = std::string(trim(t.substr(after)));
            open = true;
            continue;
        }
        // Runs at most once, for rows ahead of any header, since open is never cleared again.
        if (!open) {
            record = Record{};
            record.line = line.number;
            open = true;
        }
        add_row(record, t, line.number, source);
    }
    if (open) motifs.push_back(finished(record, source, last));
    return motifs;
}

std::string jaspar_motifs_text(const std::vector<MotifMatrix>& motifs) {
    std::string text;
    for (const MotifMatrix& motif : motifs) {
        text += '>';
        text += motif.id;
        if (!motif.name.empty()) text += "\t" + motif.name;
        text += "\n";
        // With 20 sites a probability of 0.25 is written as 5; without known sites the factor 1
        // leaves the probabilities as they are.
        const double scale = motif.sites > 0 ? motif.sites : 1.0;
        for (size_t l = 0; l < 4; ++l) {
            text += kRowLetters[l];
            text += "  [";
            for (const MatrixColumn& column : motif.columns) {
                text += ' ';
                text += matrix_number(column[l] * scale);
            }
            text += " ]\n";
        }
    }
    return text;
}

}  // namespace octamotif
