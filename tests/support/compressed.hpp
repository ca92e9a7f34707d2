// Test support: writes a text as a plain, gzip or bgzip file, with the libraries rather than the
// command-line tools, so the tests need nothing installed beyond the build. No threads.
#pragma once

#include <string>

#include "input/text_lines.hpp"

namespace octamotif::test_support {

void write_compressed(const std::string& path, const std::string& text, Compression compression);

// File name suffix of each kind, for readable names: "", ".gz" and ".bgz".
const char* suffix_of(Compression compression);
inline constexpr Compression kAllCompressions[] = {Compression::none, Compression::gzip, Compression::bgzip};

}  // namespace octamotif::test_support
