/*
 * Turns MEME motif text into motif matrices and writes such matrices back as MEME text. The reader
 * walks the lines once: a MOTIF line appends an unfinished motif and sets open, and the next
 * matrix line fills that last element with its rows and clears open. Lines of other kinds are
 * passed over. Malformed input ends the whole read through throw_motif_error, so a caller gets
 * complete motifs or none.
 */
#include "motifs/meme_motifs.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace octamotif {

namespace {

constexpr std::string_view kMatrixLine = "letter-probability matrix:";
constexpr int kUnknownSites = 20;  // nsites the MEME format assumes when a file leaves it out

// The number after "key=" on a matrix line (blanks allowed after '='); -1 when absent.
double value_after(std::string_view line, std::string_view key, const std::string& source, size_t number) {
    const size_t at = line.find(key);
    if (at == std::string_view::npos) return -1;
    // Splitting after the key makes "w=8" and "w= 8 nsites= 20" both give 8.
    const std::vector<std::string_view> rest = split_fields(line.substr(at + key.size()));
    if (rest.empty()) throw_motif_error(source, number, std::string(key) + " has no value");
    return parse_count(rest[0], source, number);
}

// Blanks become '_' because the reader splits a MOTIF line at blanks: the id "a b" would otherwise
// come back as id "a" and name "b".
std::string field_text(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == ' ' || c == '\t') c = '_';
    return out;
}

}  // namespace

std::vector<MotifMatrix> read_meme_motifs(std::string_view text, const std::string& source) {
    const std::vector<TextLine> lines = split_lines(text);
    std::vector<MotifMatrix> motifs;
    bool open = false;  // the last MOTIF line has not got its matrix yet
    size_t open_line = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i].text;
        if (line.rfind("ALPHABET=", 0) == 0) {
            const std::string_view letters = trim(line.substr(9));
            // Checked only where an ALPHABET= line occurs; a text without one is read as ACGT.
            if (letters != "ACGT")
                throw_motif_error(source, lines[i].number,
                                  "alphabet '" + std::string(letters) + "' is not DNA; only ACGT motifs can be read");
        } else if (line.rfind("MOTIF", 0) == 0 && (line.size() == 5 || line[5] == ' ' || line[5] == '\t')) {
            // The error carries the earlier MOTIF line's number, since that motif is the one left
            // without a matrix.
            if (open)
                throw_motif_error(source, open_line, "motif " + motifs.back().id + " has no letter-probability matrix");
            const std::vector<std::string_view> fields = split_fields(line);
            if (fields.size() < 2) throw_motif_error(source, lines[i].number, "MOTIF line without a name");
            MotifMatrix motif;
            motif.id = std::string(fields[1]);
            // A third field holding '=' is not taken as a name, and the name stays empty.
            if (fields.size() > 2 && fields[2].find('=') == std::string_view::npos) motif.name = std::string(fields[2]);
            motifs.push_back(std::move(motif));
            open = true;
            open_line = lines[i].number;
        } else if (trim(line).rfind(kMatrixLine, 0) == 0) {
            const size_t number = lines[i].number;
            // Keeps motifs.back() off an empty list, and refuses a second matrix under one MOTIF
            // line.
            if (!open) throw_motif_error(source, number, "letter-probability matrix without a MOTIF line before it");
            MotifMatrix& motif = motifs.back();
            const std::string_view head = trim(line);
            const double alength = value_after(head, "alength=", source, number);
            if (alength >= 0 && alength != 4)
                throw_motif_error(source, number, "alength= " + matrix_number(alength) + ", expected 4 (ACGT)");
            const double width = value_after(head, "w=", source, number);
            // An absent w= arrives as -1 and passes; 0 and 7.5 are refused.
            if (width == 0 || (width > 0 && width != std::floor(width)))
                throw_motif_error(source, number, "w= " + matrix_number(width) + " is not a motif width");
            const double nsites = value_after(head, "nsites=", source, number);
            // The rows w= asks for, held to one more than the file has lines: no matrix can have
            // more, and a huge w= does not fit a size.
            const size_t wanted_rows =
                width > 0 ? static_cast<size_t>(std::min(width, static_cast<double>(lines.size()) + 1)) : 0;
            std::vector<MatrixColumn> raw;
            size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const std::string_view row = trim(lines[j].text);
                if (row.empty()) {
                    // Without w=, a blank line ends the matrix once it has a row. With w=, blank
                    // lines between rows are skipped until the count is reached.
                    if (width < 0 && !raw.empty()) break;
                    if (width > 0 && raw.size() == wanted_rows) break;
                    continue;
                }
                // Must come before the row is parsed: the line after a full matrix may be any text
                // and would fail the number checks.
                if (width > 0 && raw.size() == wanted_rows) break;
                const std::vector<std::string_view> fields = split_fields(row);
                // Only the first character decides. A leading '-' counts as numeric, so such a row
                // goes to parse_count instead of ending the matrix.
                const bool numeric = !fields.empty() && (std::isdigit(static_cast<unsigned char>(fields[0][0])) ||
                                                         fields[0][0] == '.' || fields[0][0] == '-');
                if (!numeric) {
                    if (width < 0 && !raw.empty()) break;
                    throw_motif_error(source, lines[j].number,
                                      "motif " + motif.id + ": expected a matrix row of 4 numbers, got '" +
                                          std::string(row.substr(0, 40)) + "'");
                }
                if (fields.size() != 4)
                    throw_motif_error(source, lines[j].number,
                                      "motif " + motif.id + ": matrix row has " + std::to_string(fields.size()) +
                                          " values, expected 4 (A C G T)");
                MatrixColumn values{};
                for (size_t l = 0; l < 4; ++l) values[l] = parse_count(fields[l], source, lines[j].number);
                motif.columns.push_back(normalised_column(values, source, lines[j].number));
                raw.push_back(values);
            }
            // With w= given, the loop stops early only at the full count, so a mismatch means the
            // text ran out. In a text of 10 lines, w= 1000 gives 11 wanted rows, which cannot be
            // filled, and the message still shows 1000.
            if (width > 0 && raw.size() != wanted_rows)
                throw_motif_error(source, j < lines.size() ? lines[j].number : lines.back().number,
                                  "motif " + motif.id + ": " + std::to_string(raw.size()) + " matrix rows, w= says " +
                                      matrix_number(width));
            if (raw.empty()) throw_motif_error(source, number, "motif " + motif.id + ": empty matrix");
            // Without a positive nsites the estimate uses the rows as written, because the stored
            // columns are already normalised.
            motif.sites = nsites > 0 ? nsites : sites_of_counts(raw);
            open = false;
            // The loop's ++i then lands on j, the line that stopped the matrix, so a MOTIF line
            // directly after the rows is not missed.
            i = j - 1;
        }
    }
    // Catches the last motif, which has no later MOTIF line to expose its missing matrix.
    if (open) throw_motif_error(source, open_line, "motif " + motifs.back().id + " has no letter-probability matrix");
    return motifs;
}

std::string meme_motifs_text(const std::vector<MotifMatrix>& motifs) {
    std::string text =
        "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\nBackground letter frequencies\n"
        "A 0.25 C 0.25 G 0.25 T 0.25\n";
    for (const MotifMatrix& motif : motifs) {
        text += "\nMOTIF " + field_text(motif.id);
        if (!motif.name.empty()) {
            text += ' ';
            text += field_text(motif.name);
        }
        // Unknown sites are written as 20. A value such as 0.3 rounds to 0 and is raised to 1
        // below, since the reader treats nsites= 0 like an absent one.
        const long sites = motif.sites > 0 ? std::lround(motif.sites) : kUnknownSites;
        text += "\nletter-probability matrix: alength= 4 w= " + std::to_string(motif.columns.size()) +
                " nsites= " + std::to_string(sites > 0 ? sites : 1) + " E= 0\n";
        for (const MatrixColumn& column : motif.columns) {
            for (const double p : column) {
                text += ' ';
                text += matrix_number(p);
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace octamotif
