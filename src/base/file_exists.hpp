// Whether a path names something that can be opened for reading (scripts, job files, caches).
#pragma once

#include <string>

namespace octamotif {

// True when the path can be opened for reading.
bool file_exists(const std::string& path);

}  // namespace octamotif
