// Sites of the found motifs in the positive set, worked out after the search from the found
// list: every window that matches a motif and was still counted when the motif was found.
// Also the reported-motif record that the motif file, the sites table and the report share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace octamotif {

inline constexpr size_t kLetterCount = 4;
inline constexpr char kLetters[] = "ACGT";  // letter order of every matrix and frequency here

struct MotifSite {
    uint32_t sequence = 0;  // 0-based position of the sequence in the file
    uint32_t start = 0;     // 0-based offset of the window's leftmost nucleotide on the forward strand
    bool reverse = false;   // the window matches on the reverse strand only
};

// Per position of the motif, the number of sites with each letter (ACGT), sites oriented to the motif.
using LetterCounts = std::array<std::array<uint32_t, kLetterCount>, 8>;

struct ReportedMotif {
    uint32_t rank = 0;      // 1-based, in the order reported
    uint32_t code = 0;      // motif code
    uint32_t count = 0;     // positive sequences containing it when it was found
    double expected = 0.0;  // positive sequences expected to contain it by chance (random weight)
    double score = 0.0;
    double log10_p = 0.0;  // p-value of the score, as log10 (stats/significance.hpp)
    double log10_e = 0.0;  // E-value, p x 15^8, as log10
    // How presence was measured: 0 on the whole set, 1 with the windows of earlier motifs masked,
    // 2 without the sequences holding an earlier motif (first pass).
    uint8_t masking = 0;
    // The discriminative search: control sequences holding the motif, of how many (0: no control).
    uint32_t control_count = 0;
    uint32_t control_sequences = 0;
    std::vector<MotifSite> sites;
    LetterCounts letters{};
};

// Sites of every motif of found (in the order found). The first first_pass_found motifs were
// counted without the sequences containing an earlier motif; the others without the windows
// matching an earlier motif. A window matching on both strands is one forward site.
std::vector<std::vector<MotifSite>> find_motif_sites(const std::vector<std::string>& sequences,
                                                     const std::vector<uint32_t>& found, size_t first_pass_found,
                                                     bool complementary);

// The site's word in its sequence, read on its strand, so that it matches the motif letter by letter (upper case).
std::string site_word(const std::string& sequence, const MotifSite& site);
LetterCounts count_site_letters(const std::vector<std::string>& sequences, const std::vector<MotifSite>& sites);
// Letter frequencies (ACGT) of all sequences; 0.25 each for an empty set.
std::array<double, kLetterCount> letter_frequencies(const std::vector<std::string>& sequences);

// A sequence name as sites.tsv holds it: control characters, '"', '%', bytes that are not
// well-formed UTF-8, C1 controls (U+0080-U+009F) and U+2028/U+2029 percent-encoded (%XX per byte),
// so that a tab-separated or CSV reader sees one field on one line; other text as it is.
std::string sites_name_field(const std::string& name);
// sites.tsv: a header line, then per site: motif word, 1-based sequence number in the file,
// sequence name (sites_name_field; empty for an unnamed sequence), 1-based start on the forward
// strand, strand (+ or -) and the site's word. names and sequences are in file order.
// Columns after these: their header names and, per site, their text, each field after a tab.
struct ExtraSiteColumns {
    std::string header;                                   // e.g. "\tchrom\tchrom_start"
    std::function<std::string(const MotifSite&)> fields;  // unset: no extra columns
};
void write_sites_tsv(std::ostream& out, const std::vector<ReportedMotif>& motifs, const std::vector<std::string>& names,
                     const std::vector<std::string>& sequences, const ExtraSiteColumns& extra = {});

}  // namespace octamotif
