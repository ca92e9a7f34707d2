/*
 * Puts one text on disk in the encoding asked for and names the matching file suffix. Each
 * compressed path opens, writes and closes through its own library and turns a failed step into a
 * runtime_error.
 */
#include "support/compressed.hpp"

#include <htslib/bgzf.h>
#include <zlib.h>

#include <stdexcept>

#include "support/scratch.hpp"

namespace octamotif::test_support {

void write_compressed(const std::string& path, const std::string& text, Compression compression) {
    switch (compression) {
        case Compression::none: write_file(path, text); return;
        case Compression::gzip: {
            gzFile out = gzopen(path.c_str(), "wb");
            if (out == nullptr) throw std::runtime_error("cannot write " + path);
            // gzwrite returns 0 for an error and for zero bytes alike, so an empty text skips the
            // call.
            const bool ok = text.empty() || gzwrite(out, text.data(), static_cast<unsigned>(text.size())) > 0;
            if (gzclose(out) != Z_OK || !ok) throw std::runtime_error("cannot write " + path);
            return;
        }
        case Compression::bgzip: {
            BGZF* out = bgzf_open(path.c_str(), "w");
            if (out == nullptr) throw std::runtime_error("cannot write " + path);
            const bool ok = bgzf_write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            // The close stands first so that the handle is released even after a failed write; it
            // also flushes buffered data, so its result counts.
            if (bgzf_close(out) != 0 || !ok) throw std::runtime_error("cannot write " + path);
            return;
        }
    }
}

const char* suffix_of(Compression compression) {
    switch (compression) {
        case Compression::gzip: return ".gz";
        case Compression::bgzip: return ".bgz";
        default: return "";
    }
}

}  // namespace octamotif::test_support
