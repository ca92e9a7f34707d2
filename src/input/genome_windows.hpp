// Windows of a genome around peaks: the genome FASTA (plain or bgzip) is read through its faidx
// index (.fai, and .gzi for bgzip), which is loaded, or built next to the genome when that
// folder is writable and in a private temporary folder otherwise; only the windows are read,
// never the whole genome. Owns the open genome. No threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/fasta_reader.hpp"
#include "input/peaks.hpp"
#include "input/sequence_letters.hpp"

struct faidx_t;  // htslib's indexed FASTA

namespace octamotif {

class IndexedGenome {
public:
    // Throws std::invalid_argument "--genome <path>: ..." for a missing file, a file that is not
    // FASTA, a gzip file (no random access: bgzip it) or a FASTA the index cannot describe.
    explicit IndexedGenome(const std::string& path);
    ~IndexedGenome();
    IndexedGenome(const IndexedGenome&) = delete;
    IndexedGenome& operator=(const IndexedGenome&) = delete;

    // Length of a chromosome, -1 when the genome has none of that name.
    int64_t length(const std::string& chrom) const;
    // The letters of chrom from start to end (0-based, end exclusive, within the chromosome), as written.
    std::string fetch(const std::string& chrom, int64_t start, int64_t end) const;
    std::vector<std::string> names() const;
    const std::string& path() const { return path_; }
    // Where the index came from, for the report: read, built next to the genome, or built in memory.
    const std::string& index_note() const { return index_note_; }

private:
    std::string path_;
    faidx_t* index_ = nullptr;
    std::string index_note_;
};

// A window of the genome: 0-based start, exclusive end, and the strand it is read on.
struct GenomeWindow {
    std::string chrom;
    int64_t start = 0;
    int64_t end = 0;
    char strand = '.';  // '-': the sequence is the reverse complement of the genome's letters
};

// "chrom:start-end(strand)", the coordinates as in BED.
std::string window_name(const GenomeWindow& window);

// The window of a peak: width letters around the summit (the centre without one), or the peak
// itself for width 0; cut to the chromosome. clipped tells whether it was cut.
GenomeWindow peak_window(const Peak& peak, int64_t width, int64_t chrom_length, bool& clipped);

struct PeakSequences {
    std::vector<FastaRecord> records;   // one per window, named by window_name, in peak order
    std::vector<GenomeWindow> windows;  // the window of each record
    uint64_t peaks = 0;                 // peaks in the file
    uint64_t clipped = 0;               // windows cut at a chromosome end
    uint64_t dropped = 0;               // peaks with nothing left inside their chromosome
    std::string first_clipped;          // "line <n> (<chrom>:<start>-<end>, <chrom> ends at <length>)"
};

// The windows of every peak of peaks_path, read from genome; letters follow table and the ones
// left out are added to uncounted. Throws std::invalid_argument "<file> line <n>: ..." for a
// malformed line or a chromosome the genome lacks (suggesting a "chr" prefix mismatch).
PeakSequences peak_sequences(const std::string& peaks_path, const IndexedGenome& genome, int64_t width,
                             const LetterTable& table, UncountedLetters& uncounted);

}  // namespace octamotif
