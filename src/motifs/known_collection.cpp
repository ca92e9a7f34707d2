/*
 * Turns the value of the --known option into a choice of known motifs and loads them.
 * parse_known_source checks the text and fills a KnownSource; load_known_motifs then returns an
 * empty list, reads the one file named, or locates the collection's directory and reads one file
 * per taxon. An empty taxon list in a KnownSource stands for the full list of jaspar_taxa(), a
 * convention that the loader and known_source_text share. The collection is searched for relative
 * to the running executable, so the caller's working directory matters only when that path can't
 * be read.
 */
#include "motifs/known_collection.hpp"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "motifs/motif_file.hpp"

namespace octamotif {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBesideBinary = "data/jaspar2024";             // in a build tree
constexpr const char* kInstalled = "../share/octamotif/jaspar2024";  // relative to an installed bin/
constexpr const char* kFilePrefix = "JASPAR2024_CORE_";
constexpr const char* kFileSuffix = "_non-redundant_pfms_transfac.txt";

fs::path binary_directory() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return fs::current_path();
    return fs::path(std::string(path, static_cast<size_t>(n))).parent_path();
}

}  // namespace

// These names are both the words accepted after "jaspar:" and the middle part of the file names in
// load_known_motifs, so a changed spelling has to match the files on disk.
const std::vector<std::string>& jaspar_taxa() {
    static const std::vector<std::string> taxa = {"fungi",  "insects",      "nematodes",
                                                  "plants", "urochordates", "vertebrates"};
    return taxa;
}

KnownSource parse_known_source(const std::string& value) {
    KnownSource source;
    if (value == "none") {
        source.kind = KnownSource::Kind::none;
    } else if (value == "jaspar") {
        source.kind = KnownSource::Kind::jaspar;
    } else if (value.rfind("jaspar:", 0) == 0) {
        source.kind = KnownSource::Kind::jaspar;
        std::string rest = value.substr(7);
        std::string all;
        for (const std::string& taxon : jaspar_taxa()) all += (all.empty() ? "" : ", ") + taxon;
        size_t start = 0;
        while (true) {
            const size_t comma = rest.find(',', start);
            // For "plants,fungi" the first pass takes 6 characters from 0 and the second starts at
            // 7, where no comma is left; npos - start is then larger than the text, and substr
            // stops at its end.
            const std::string taxon = rest.substr(start, comma - start);
            bool known = false;
            for (const std::string& t : jaspar_taxa()) known = known || t == taxon;
            // An empty name is unknown too, so "jaspar:" and "jaspar:plants," are rejected rather
            // than read as all taxa.
            if (!known)
                throw std::invalid_argument("--known: '" + taxon + "' is not a JASPAR taxon; use one or more of " +
                                            all + " separated by commas");
            bool repeated = false;
            for (const std::string& t : source.taxa) repeated = repeated || t == taxon;
            // Taxa keep the order given; a repeated one is dropped, since the loader would read
            // its file twice.
            if (!repeated) source.taxa.push_back(taxon);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    } else {
        if (value.empty())
            throw std::invalid_argument("--known: an empty value; use jaspar, jaspar:TAXA, none or a motif file");
        source.kind = KnownSource::Kind::file;
        source.file = value;
    }
    return source;
}

std::string known_source_text(const KnownSource& source) {
    switch (source.kind) {
        case KnownSource::Kind::none: return "none";
        case KnownSource::Kind::file: return source.file;
        case KnownSource::Kind::jaspar: break;
    }
    std::string taxa;
    for (const std::string& taxon : source.taxa.empty() ? jaspar_taxa() : source.taxa)
        taxa += (taxa.empty() ? "" : ", ") + taxon;
    return "JASPAR 2024 CORE non-redundant (" + taxa + ")";
}

std::string jaspar_directory() {
    const fs::path bin = binary_directory();
    for (const fs::path& dir : {bin / kBesideBinary, bin / kInstalled}) {
        // The error_code overload makes a failed lookup count as "not here", so the second place
        // is still tried.
        std::error_code error;
        if (fs::is_directory(dir, error)) return dir.lexically_normal().string();
    }
    throw std::runtime_error("the JASPAR collection is in neither " + (bin / kBesideBinary).string() + " nor " +
                             (bin / kInstalled).lexically_normal().string() +
                             "; reinstall octamotif, or give --known FILE or --known none");
}

std::vector<MotifMatrix> load_known_motifs(const KnownSource& source) {
    if (source.kind == KnownSource::Kind::none) return {};
    if (source.kind == KnownSource::Kind::file) return read_motif_file(source.file);
    const fs::path dir = jaspar_directory();
    std::vector<MotifMatrix> motifs;
    for (const std::string& taxon : source.taxa.empty() ? jaspar_taxa() : source.taxa) {
        std::vector<MotifMatrix> part = read_motif_file((dir / (kFilePrefix + taxon + kFileSuffix)).string());
        for (MotifMatrix& motif : part) {
            // A taxon that the file itself states wins over the one taken from the file name.
            if (motif.taxon.empty()) motif.taxon = taxon;
            motifs.push_back(std::move(motif));
        }
    }
    return motifs;
}

}  // namespace octamotif
