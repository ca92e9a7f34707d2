// Fuzzes the motif-file readers: any text either reads, in the format its content shows, into
// matrices whose columns are probabilities, or fails with MotifFileError; what reads is written
// in every format and read back to the same matrices.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "motifs/motif_file.hpp"

namespace {

bool same(const std::vector<octamotif::MotifMatrix>& a, const std::vector<octamotif::MotifMatrix>& b) {
    if (a.size() != b.size()) return false;
    for (size_t m = 0; m < a.size(); ++m) {
        if (a[m].columns.size() != b[m].columns.size()) return false;
        for (size_t p = 0; p < a[m].columns.size(); ++p)
            for (size_t l = 0; l < 4; ++l)
                if (std::fabs(a[m].columns[p][l] - b[m].columns[p][l]) > 1e-6) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<MotifMatrix> motifs;
    try {
        motifs = read_motifs(text, detect_motif_format(text, "input"), "input");
    } catch (const MotifFileError&) {
        return 0;
    }
    for (const MotifMatrix& motif : motifs) {
        if (motif.columns.empty() || motif.id.empty()) std::abort();
        for (const MatrixColumn& column : motif.columns) {
            double total = 0;
            for (const double v : column) {
                if (!(v >= 0 && v <= 1)) std::abort();
                total += v;
            }
            if (std::fabs(total - 1) > 1e-9) std::abort();
        }
    }
    if (motifs.empty()) return 0;
    for (const MotifFormat format :
         {MotifFormat::meme, MotifFormat::jaspar, MotifFormat::transfac, MotifFormat::homer}) {
        const std::string written = motifs_text(motifs, format);
        if (detect_motif_format(written, "written") != format) std::abort();
        if (!same(motifs, read_motifs(written, format, "written"))) std::abort();
    }
    return 0;
}
