// Motif files of any format octamotif reads, told apart by their content (never by the file
// name), and the found motifs written in each format. No threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motifs/motif_matrix.hpp"

namespace octamotif {

enum class MotifFormat { meme, jaspar, transfac, homer };

// The format of a motif text; throws MotifFileError naming the source when it is none of them.
MotifFormat detect_motif_format(std::string_view text, const std::string& source);
// The motifs of a text in a known format; source names it in messages.
std::vector<MotifMatrix> read_motifs(std::string_view text, MotifFormat format, const std::string& source);
// Reads the file, tells its format and returns its motifs; throws MotifFileError when it cannot
// be read, is in no known format, holds no motif, or holds a malformed record.
std::vector<MotifMatrix> read_motif_file(const std::string& path);

std::string motifs_text(const std::vector<MotifMatrix>& motifs, MotifFormat format);
// "meme", "jaspar", "transfac", "homer".
std::string format_name(MotifFormat format);
// File name extension, with its dot (HOMER: ".motif").
std::string format_extension(MotifFormat format);
// The format of a name as format_name gives it; false for any other text.
bool format_of_name(const std::string& name, MotifFormat& format);

}  // namespace octamotif
