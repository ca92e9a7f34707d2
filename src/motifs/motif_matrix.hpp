// A motif as a position probability matrix (ACGT columns that sum to 1) with its id, name and
// site count, and the line-level helpers every motif-file reader shares: errors that name the
// file and line, strict numbers, and columns normalised from counts or frequencies.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace octamotif {

using MatrixColumn = std::array<double, 4>;  // A, C, G, T

struct MotifMatrix {
    std::string id;                     // word or accession; never empty in a file we write
    std::string name;                   // factor or alternative name; may be empty
    std::vector<MatrixColumn> columns;  // each sums to 1
    double sites = 0.0;                 // number of sites behind the counts; 0 when unknown
    std::string taxon;                  // collection taxon (JASPAR files); may be empty
    std::string family;                 // factor family (JASPAR CC tf_family); may be empty
    std::string tf_class;               // factor class (JASPAR CC tf_class); may be empty
};

// A motif file that cannot be read; the message is "FILE:LINE: what is wrong".
class MotifFileError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

[[noreturn]] void throw_motif_error(const std::string& source, size_t line, const std::string& what);

// The reverse complement: columns in reverse order, each with A<->T and C<->G.
MotifMatrix reverse_complement(const MotifMatrix& motif);
// The IUPAC consensus letter of each column (a letter holds at least half, two letters at least
// three quarters, three letters at least 0.9, else N).
std::string consensus_of(const MotifMatrix& motif);

// Lines of a text with their 1-based numbers; a trailing '\r' is dropped.
struct TextLine {
    size_t number;
    std::string_view text;
};
std::vector<TextLine> split_lines(std::string_view text);

std::string_view trim(std::string_view text);
// Fields separated by blanks or tabs.
std::vector<std::string_view> split_fields(std::string_view text);
// A whole field as a finite, non-negative real; throws naming the field otherwise.
double parse_count(std::string_view field, const std::string& source, size_t line);
// Counts or frequencies of one column made into probabilities; throws when they sum to 0.
MatrixColumn normalised_column(const MatrixColumn& values, const std::string& source, size_t line);
// Sites behind a matrix given by counts: the largest column sum when the sums look like counts
// (above 1.5), else 0.
double sites_of_counts(const std::vector<MatrixColumn>& raw);
// A number written so that reading it back gives the same probabilities to about 1e-9.
std::string matrix_number(double value);

}  // namespace octamotif
