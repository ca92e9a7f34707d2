/*
 * Works out the format of a motif text from its lines, hands the text to that format's reader, and
 * sends motifs the other way through the matching writer. read_motif_file joins the reading half:
 * it loads the whole file, lets detect_motif_format choose, and passes the choice to read_motifs,
 * with the path going along as the source that messages name. The switches over MotifFormat and
 * the list in format_of_name have to grow together when a format is added. Nothing is kept between
 * calls.
 */
#include "motifs/motif_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "motifs/homer_motifs.hpp"
#include "motifs/jaspar_motifs.hpp"
#include "motifs/meme_motifs.hpp"
#include "motifs/transfac_motifs.hpp"

namespace octamotif {

namespace {

constexpr size_t kMaxFileBytes = size_t{1} << 30;  // a motif file is far smaller; larger is a wrong file

// A sign does not count as the start of a number, while a bare point as in ".5" does. The cast is
// needed because isdigit is undefined for negative values, which bytes above 127 have where char
// is signed.
bool is_number_start(char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }

// Looks at the first character of each field only, so "1x" passes: this tells formats apart and
// does not validate numbers. An empty list gives false.
bool all_numbers(const std::vector<std::string_view>& fields) {
    for (const std::string_view f : fields)
        if (f.empty() || !is_number_start(f[0])) return false;
    return !fields.empty();
}

}  // namespace

// Goes from the surest sign to the weakest. A MEME or TRANSFAC line anywhere in the text decides
// at once, whichever comes first; only without one do the first non-blank line and the rows below
// it count.
MotifFormat detect_motif_format(std::string_view text, const std::string& source) {
    const std::vector<TextLine> lines = split_lines(text);
    for (const TextLine& line : lines) {
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.text.rfind("MEME version", 0) == 0) return MotifFormat::meme;
        const std::string_view code = line.text.substr(0, 2);
        // The code must stand alone or be followed by a blank or tab, so that a line starting with
        // a longer word such as "POU" is not taken for a matrix header.
        if ((code == "P0" || code == "PO") && (line.text.size() == 2 || line.text[2] == ' ' || line.text[2] == '\t'))
            return MotifFormat::transfac;
    }
    size_t i = 0;
    while (i < lines.size() && trim(lines[i].text).empty()) ++i;
    if (i < lines.size()) {
        const std::string_view first = trim(lines[i].text);
        if (first.front() == '>') {
            // A header, then either letter rows (JASPAR), or rows of four numbers, one per
            // position (HOMER), or four rows of numbers, one per letter (bare pfm).
            size_t rows = 0;
            bool four_each = true, letters = false;
            // Only the first record is examined: the next '>' ends the loop, and blank lines are
            // not counted as rows.
            for (size_t j = i + 1; j < lines.size(); ++j) {
                const std::string_view row = trim(lines[j].text);
                if (row.empty()) continue;
                if (row.front() == '>') break;
                const std::vector<std::string_view> fields = split_fields(row);
                if (!is_number_start(row.front())) {
                    const bool letter_row = std::string_view("ACGTacgt").find(row.front()) != std::string_view::npos &&
                                            row.size() > 1 && (row[1] == ' ' || row[1] == '\t' || row[1] == '[');
                    // Some other kind of line ends the count, but the rows seen before it still
                    // decide.
                    if (!letter_row) break;
                    letters = true;
                }
                if (fields.size() != 4 || !all_numbers(fields)) four_each = false;
                ++rows;
            }
            if (letters) return MotifFormat::jaspar;
            if (rows == 0)
                throw MotifFileError(source +
                                     ": not a motif file in a format octamotif reads (MEME, TRANSFAC, JASPAR, HOMER)");
            const bool tabbed_header = first.find('\t') != std::string_view::npos;
            // Four rows of four numbers fit both layouts, so there a tab inside the header
            // decides: with it the text is HOMER, without it a bare pfm. Six rows of four numbers
            // are HOMER either way, and four rows of ten numbers are not, since four_each is
            // false.
            if (four_each && rows > 0 && (rows != 4 || tabbed_header)) return MotifFormat::homer;
            if (rows > 0) return MotifFormat::jaspar;
        } else if (is_number_start(first.front()) ||
                   ((first.front() == 'A' || first.front() == 'a') && first.size() > 1 &&
                    (first[1] == ' ' || first[1] == '\t' || first[1] == '['))) {
            // A matrix without a header, starting with bare numbers or with an A row such as "A [
            // 3 0 ]". A text that opens with a C, G or T row falls through to the error below.
            return MotifFormat::jaspar;
        }
    }
    // An empty or all-blank text ends here too, as i then runs past the last line.
    throw MotifFileError(source + ": not a motif file in a format octamotif reads (MEME, TRANSFAC, JASPAR, HOMER)");
}

std::vector<MotifMatrix> read_motifs(std::string_view text, MotifFormat format, const std::string& source) {
    switch (format) {
        case MotifFormat::meme: return read_meme_motifs(text, source);
        case MotifFormat::jaspar: return read_jaspar_motifs(text, source);
        case MotifFormat::transfac: return read_transfac_motifs(text, source);
        case MotifFormat::homer: return read_homer_motifs(text, source);
    }
    // Each enumerator returns above, so only a value cast from outside the enumeration gets here.
    return {};
}

std::vector<MotifMatrix> read_motif_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MotifFileError("cannot read motif file " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    // For an empty file this sets the fail bit of text, not of in; content is then empty and
    // detect_motif_format throws.
    text << in.rdbuf();
    if (in.bad()) throw MotifFileError("cannot read motif file " + path + ": " + std::strerror(errno));
    // Detection and reading work on views into this string, so it must stay alive and unchanged
    // until the motifs, which own their strings, are built.
    const std::string content = text.str();
    if (content.size() > kMaxFileBytes) throw MotifFileError(path + ": larger than 1 GiB, not a motif file");
    std::vector<MotifMatrix> motifs = read_motifs(content, detect_motif_format(content, path), path);
    if (motifs.empty()) throw MotifFileError(path + ": holds no motif");
    return motifs;
}

std::string motifs_text(const std::vector<MotifMatrix>& motifs, MotifFormat format) {
    switch (format) {
        case MotifFormat::meme: return meme_motifs_text(motifs);
        case MotifFormat::jaspar: return jaspar_motifs_text(motifs);
        case MotifFormat::transfac: return transfac_motifs_text(motifs);
        case MotifFormat::homer: return homer_motifs_text(motifs);
    }
    return {};
}

// format_of_name matches against these names and format_extension builds on them, so changing one
// also changes the accepted names and the file extensions.
std::string format_name(MotifFormat format) {
    switch (format) {
        case MotifFormat::meme: return "meme";
        case MotifFormat::jaspar: return "jaspar";
        case MotifFormat::transfac: return "transfac";
        case MotifFormat::homer: return "homer";
    }
    return {};
}

std::string format_extension(MotifFormat format) {
    if (format == MotifFormat::homer) return ".motif";
    std::string extension = ".";
    extension += format_name(format);
    return extension;
}

// The comparison is exact and case-sensitive: "MEME" is refused. On false, format keeps the value
// it had, so the result has to be checked before format is used.
bool format_of_name(const std::string& name, MotifFormat& format) {
    for (const MotifFormat f : {MotifFormat::meme, MotifFormat::jaspar, MotifFormat::transfac, MotifFormat::homer})
        if (format_name(f) == name) {
            format = f;
            return true;
        }
    return false;
}

}  // namespace octamotif
