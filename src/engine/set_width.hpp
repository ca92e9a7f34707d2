// The width of the bit sets of small sets (1 to 8 words of 64 sequences) as a compile-time
// constant, so that the loops over a set's words unroll rather than call a library copy or run a
// loop of one word.
#pragma once

#include <cstdint>
#include <type_traits>

namespace octamotif {

// Calls f(std::integral_constant<uint32_t, W>{}) with W = words; 8 for any width above 8.
template <typename F>
void with_set_width(uint32_t words, F&& f) {
    switch (words) {
        case 1: f(std::integral_constant<uint32_t, 1>{}); break;
        case 2: f(std::integral_constant<uint32_t, 2>{}); break;
        case 3: f(std::integral_constant<uint32_t, 3>{}); break;
        case 4: f(std::integral_constant<uint32_t, 4>{}); break;
        case 5: f(std::integral_constant<uint32_t, 5>{}); break;
        case 6: f(std::integral_constant<uint32_t, 6>{}); break;
        case 7: f(std::integral_constant<uint32_t, 7>{}); break;
        default: f(std::integral_constant<uint32_t, 8>{}); break;
    }
}

}  // namespace octamotif
