// Test support: the code of a motif written in IUPAC letters, for tables of cases. Starts no
// threads.
#pragma once

#include <cstdint>
#include <string>

#include "codes/conversions.hpp"

namespace octamotif::test_support {

inline uint32_t code(const std::string& text) { return string_to_code(text); }

}  // namespace octamotif::test_support
