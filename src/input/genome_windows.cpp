/*
 * Cuts the sequences around peaks out of an indexed genome FASTA. The IndexedGenome constructor
 * checks the file, then loads or builds its index; length, names and fetch afterwards work through
 * that one htslib handle, which the destructor releases. peak_sequences drives the rest: it reads
 * the peaks, looks up each chromosome's length, has peak_window place and cut the window, fetches
 * the letters in sorted order and turns them into named records in peak order. Bad input ends in
 * std::invalid_argument rather than a partial result.
 */
#include "input/genome_windows.hpp"

#include <htslib/faidx.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <stdexcept>

#include "input/text_lines.hpp"

namespace octamotif {

namespace fs = std::filesystem;

namespace {

constexpr int kFetchCacheBytes = 8 << 20;  // decompressed blocks kept while windows are read in genome order
constexpr size_t kNamesShown = 5;          // genome names a message lists

// Compares modification times, with nanoseconds deciding within one second. Equal times, or a file
// that stat cannot examine, give false, so the caller has to test separately that the index
// exists.
bool newer(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec ||
           (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec);
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Why the index cannot describe a FASTA file, found by reading it once: faidx needs the lines
// of one sequence to be of equal length (the last may be shorter) and no blank line inside it.
std::string index_fault(const std::string& path) {
    TextLines in(path);
    std::string line, name;
    size_t width = 0, short_length = 0;
    uint64_t short_line = 0;  // a line shorter than the first of its sequence, which must be the last
    bool blank_seen = false;
    // Captures by reference, so the message takes the sequence name and width as they stand at the
    // moment of the call.
    const auto uneven = [&](uint64_t number, size_t length) {
        return "line " + std::to_string(number) + " (in '" + name + "') holds " + std::to_string(length) +
               " letters where the lines before it hold " + std::to_string(width) +
               "; rewrap the FASTA to one line length (only a sequence's last line may be shorter)";
    };
    while (in.next(line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '>') {
            // The name ends at the first space or tab: in ">chr1 test" the space is at 5, so 4
            // characters from position 1 give "chr1". Without a separator the count is huge and
            // substr stops at the line's end.
            name = line.substr(1, line.find_first_of(" \t") - 1);
            width = short_line = 0;
            blank_seen = false;
            continue;
        }
        if (line.empty()) {
            blank_seen = true;
            continue;
        }
        // A blank line matters only once more letters follow it under the same header; blank lines
        // after a sequence's last line pass.
        if (blank_seen)
            return "line " + std::to_string(in.line_number()) + " (in '" + name +
                   "') follows a blank line inside the sequence; remove the blank lines";
        // A short line is a fault only if another line of its sequence follows, so it is judged
        // one line late. With lengths 60, 60, 50, 60 the third line is remembered, and reading the
        // fourth reports the third as holding 50 letters.
        if (short_line != 0) return uneven(short_line, short_length);
        if (width == 0) {
            width = line.size();
        } else if (line.size() > width) {
            return uneven(in.line_number(), line.size());
        } else if (line.size() < width) {
            short_line = in.line_number();
            short_length = line.size();
        }
    }
    // The line layout passed both checks, so the cause lies elsewhere and only a general reason
    // can be given.
    return "the index cannot be built";
}

// A folder of its own under the temporary directory, removed with the object.
class PrivateFolder {
public:
    PrivateFolder() {
        // mkdtemp replaces the X's in this buffer with a unique suffix and creates the folder for
        // the current user alone, so the string must be writable and is read back afterwards.
        std::string pattern = (fs::temp_directory_path() / "octamotif-index-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder for the genome index: " +
                                     std::string(std::strerror(errno)));
        path_ = pattern;
    }
    ~PrivateFolder() {
        // The error_code overload keeps remove_all from throwing out of a destructor; a folder
        // that cannot be removed is left behind silently.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

}  // namespace

IndexedGenome::IndexedGenome(const std::string& path) : path_(path) {
    const std::string where = "genome " + path + ": ";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw std::invalid_argument(where + "cannot open it: " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw std::invalid_argument(where + "it is a directory, not a FASTA file");
    Compression compression = Compression::none;
    {
        TextLines in(path);
        compression = in.compression();
        std::string line;
        // The first piece of the first line that is not blank tells; an endless line is not read on.
        while (in.next_piece(line) && line.find_first_not_of(" \t\r") == std::string::npos) {}
        if (compression == Compression::gzip)
            throw std::invalid_argument(where + "compressed with gzip, which allows no random access; recompress it " +
                                        "with bgzip (zcat " + path + " | bgzip > genome.fa.gz), or decompress it");
        // The '>' must be the very first character of that line; spaces before it are refused.
        if (line.empty() || line[0] != '>')
            throw std::invalid_argument(where + "not a FASTA file (its first line does not begin with '>')");
    }
    const std::string fai = path + ".fai";
    const std::string gzi = compression == Compression::bgzip ? path + ".gzi" : std::string();
    const char* gzi_name = gzi.empty() ? nullptr : gzi.c_str();
    // An index counts only if it is at least as recent as the genome, since its offsets would
    // otherwise point into older contents. For bgzip both files must pass; if either is absent or
    // older, both are built anew.
    const bool have_index = exists(fai) && !newer(path, fai) && (gzi.empty() || (exists(gzi) && !newer(path, gzi)));
    if (have_index) {
        // Flags of 0 mean load only: htslib does not build an index by itself here, so an
        // unreadable one is reported instead of being replaced.
        index_ = fai_load3(path.c_str(), fai.c_str(), gzi_name, 0);
        if (index_ == nullptr)
            throw std::invalid_argument(where + "cannot read its index " + fai + (gzi.empty() ? "" : " or " + gzi) +
                                        "; remove them to have them rebuilt");
        index_note_ = "index " + fai + (gzi.empty() ? "" : " and " + gzi);
    } else {
        const std::string folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
        // Null names make fai_build3 write to its default places, the genome's path plus .fai and,
        // for bgzip, .gzi, which are the names loaded next. A failed build also falls through to
        // the scratch folder, even where this folder is writable.
        if (access(folder.c_str(), W_OK) == 0 && fai_build3(path.c_str(), nullptr, nullptr) == 0) {
            index_ = fai_load3(path.c_str(), fai.c_str(), gzi_name, 0);
            index_note_ = "index built next to the genome (" + fai + (gzi.empty() ? "" : ", " + gzi) + ")";
        } else {
            // A read-only folder: the index is built in a folder of our own and kept only in memory.
            PrivateFolder scratch;
            const std::string own_fai = scratch.file("genome.fai");
            const std::string own_gzi = scratch.file("genome.gzi");
            // The load has to happen inside this block, because scratch deletes both index files
            // when it goes out of scope.
            if (fai_build3(path.c_str(), own_fai.c_str(), gzi.empty() ? nullptr : own_gzi.c_str()) == 0)
                index_ = fai_load3(path.c_str(), own_fai.c_str(), gzi.empty() ? nullptr : own_gzi.c_str(), 0);
            index_note_ = "index built in memory";
        }
        // Reached with a null handle when building or loading failed. Only then is the whole
        // genome read, to find a line to name in the message.
        if (index_ == nullptr) throw std::invalid_argument(where + "cannot index it: " + index_fault(path));
    }
    fai_set_cache_size(index_, kFetchCacheBytes);
}

IndexedGenome::~IndexedGenome() {
    if (index_ != nullptr) fai_destroy(index_);
}

int64_t IndexedGenome::length(const std::string& chrom) const {
    // The name must match exactly, including case and any "chr" prefix; missing_chromosome relies
    // on the -1 to try the other spelling.
    if (!faidx_has_seq(index_, chrom.c_str())) return -1;
    return faidx_seq_len(index_, chrom.c_str());
}

std::vector<std::string> IndexedGenome::names() const {
    std::vector<std::string> names;
    const int count = faidx_nseq(index_);
    // The names belong to the index, so each is copied into a string of its own.
    for (int i = 0; i < count; ++i) names.emplace_back(faidx_iseq(index_, i));
    return names;
}

std::string IndexedGenome::fetch(const std::string& chrom, int64_t start, int64_t end) const {
    // An empty range returns before htslib is asked, as its inclusive end cannot express one.
    if (end <= start) return {};
    hts_pos_t got = 0;
    // faidx takes an inclusive end, hence end - 1: start 10 and end 18 ask for positions 10 to 17,
    // which are 8 letters.
    char* letters = faidx_fetch_seq64(index_, chrom.c_str(), start, end - 1, &got);
    // faidx cuts a range that passes the sequence's end without an error, so the length is
    // compared too. The buffer comes from malloc and is released on both paths; free accepts null.
    if (letters == nullptr || got != end - start) {
        free(letters);
        throw std::invalid_argument("genome " + path_ + ": cannot read " + chrom + ":" + std::to_string(start) + "-" +
                                    std::to_string(end) + " (the file may have changed since its index was made)");
    }
    std::string text(letters, static_cast<size_t>(got));
    free(letters);
    return text;
}

std::string window_name(const GenomeWindow& window) {
    return window.chrom + ":" + std::to_string(window.start) + "-" + std::to_string(window.end) + "(" + window.strand +
           ")";
}

GenomeWindow peak_window(const Peak& peak, int64_t width, int64_t chrom_length, bool& clipped) {
    GenomeWindow window{peak.chrom, peak.start, peak.end, peak.strand};
    if (width > 0) {
        // The summit is an offset from the peak's start. A peak 1000-1400 with summit 50 has its
        // centre at 1050; without a summit it is 1200.
        const int64_t centre =
            peak.summit != kNoSummit ? peak.start + peak.summit : peak.start + (peak.end - peak.start) / 2;
        // The end is derived from the start, so an odd width keeps its full size: centre 1050 and
        // width 101 give 1000-1101, with 50 letters on either side of the centre.
        window.start = centre - width / 2;
        window.end = window.start + width;
    }
    // Must be decided before the clamping below, which removes the evidence.
    clipped = window.start < 0 || window.end > chrom_length;
    window.start = std::clamp<int64_t>(window.start, 0, chrom_length);
    // The lower bound is the clamped start, so the end never falls before it. A window wholly
    // outside the chromosome becomes empty: 1200-1300 on a length of 1100 turns into 1100-1100,
    // which peak_sequences drops.
    window.end = std::clamp<int64_t>(window.end, window.start, chrom_length);
    return window;
}

namespace {

std::string missing_chromosome(const Peak& peak, const std::string& file, const IndexedGenome& genome) {
    std::string message = file + " line " + std::to_string(peak.line) + ": chromosome '" + peak.chrom +
                          "' is not in genome " + genome.path();
    const bool prefixed = peak.chrom.rfind("chr", 0) == 0;
    // Tries the other common spelling: "chr1" becomes "1", and "1" becomes "chr1". A name of just
    // "chr" leaves nothing to look up, hence the empty test below.
    const std::string other = prefixed ? peak.chrom.substr(3) : "chr" + peak.chrom;
    if (!other.empty() && genome.length(other) >= 0)
        return message + ", which names it '" + other + "'; " +
               (prefixed ? "remove the 'chr' prefix from the peaks" : "add the 'chr' prefix to the peaks") +
               " (or use a genome named like them)";
    const std::vector<std::string> names = genome.names();
    message += " (it holds " + std::to_string(names.size()) + (names.size() == 1 ? " sequence: " : " sequences: ");
    for (size_t i = 0; i < std::min(names.size(), kNamesShown); ++i) message += (i ? ", " : "") + names[i];
    if (names.size() > kNamesShown) message += ", ...";
    return message + "); are peaks and genome of the same assembly?";
}

}  // namespace

PeakSequences peak_sequences(const std::string& peaks_path, const IndexedGenome& genome, int64_t width,
                             const LetterTable& table, UncountedLetters& uncounted) {
    const std::vector<Peak> peaks = read_peaks(peaks_path);
    const std::string file = shown_name(peaks_path);
    PeakSequences result;
    result.peaks = peaks.size();
    std::vector<GenomeWindow> windows;
    windows.reserve(peaks.size());
    for (const Peak& peak : peaks) {
        const int64_t length = genome.length(peak.chrom);
        // One unknown chromosome stops the run before any letters are fetched.
        if (length < 0) throw std::invalid_argument(missing_chromosome(peak, file, genome));
        bool clipped = false;
        GenomeWindow window = peak_window(peak, width, length, clipped);
        if (clipped) {
            // Counts every cut window but describes only the first. A window cut down to nothing
            // is counted here and again under dropped.
            if (result.clipped++ == 0)
                result.first_clipped = "line " + std::to_string(peak.line) + " (" + peak.chrom + ":" +
                                       std::to_string(peak.start) + "-" + std::to_string(peak.end) + ", " + peak.chrom +
                                       " ends at " + std::to_string(length) + ")";
        }
        windows.push_back(std::move(window));
    }
    // Read in genome order, so that the index reads each compressed block about once.
    std::vector<size_t> order(windows.size());
    // Sorts indices rather than windows, so windows stays in peak order and each text lands in the
    // slot of its own peak.
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(windows[a].chrom, windows[a].start) < std::tie(windows[b].chrom, windows[b].start);
    });
    std::vector<std::string> letters(windows.size());
    for (const size_t i : order) letters[i] = genome.fetch(windows[i].chrom, windows[i].start, windows[i].end);
    for (size_t i = 0; i < windows.size(); ++i) {
        // Each peak either ends here or yields one record, so peaks equals dropped plus the number
        // of records.
        if (windows[i].end == windows[i].start) {
            ++result.dropped;
            continue;
        }
        FastaRecord record;
        record.name = window_name(windows[i]);
        // Only '-' is reversed; '+' and '.' keep the genome's direction. The fetched text is not
        // needed again, so it can be moved.
        const std::string text = windows[i].strand == '-' ? reverse_complement(letters[i]) : std::move(letters[i]);
        // A result other than the text's length is the position of the refused letter, which the
        // message shows.
        const size_t bad = append_letters(text, table, record.sequence, uncounted);
        if (bad != text.size())
            throw std::invalid_argument("genome " + genome.path() + ": " + shown_byte(text[bad]) + " in " +
                                        record.name +
                                        " is not a nucleotide letter (A, C, G, T or another IUPAC letter)");
        // Both lists grow together, so records[i] and windows[i] describe the same window even
        // after drops.
        result.records.push_back(std::move(record));
        result.windows.push_back(windows[i]);
    }
    return result;
}

}  // namespace octamotif
