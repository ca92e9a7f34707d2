/*
 * Tries to open the path, so an unreadable file counts as absent.
 */
#include "base/file_exists.hpp"

#include <fstream>

namespace octamotif {

bool file_exists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

}  // namespace octamotif
