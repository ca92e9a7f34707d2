/*
 * Escapes arbitrary bytes one at a time, after the cut, so no escape is ever split and the limit
 * counts input bytes, not output ones.
 */
#include "base/printable_text.hpp"

#include <algorithm>
#include <string>

namespace octamotif {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool printable_ascii(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

std::string printable_text(std::string_view text, size_t max_chars, const std::string& length) {
    const std::string_view shown = text.substr(0, std::min(text.size(), max_chars));
    std::string out;
    out.reserve(shown.size() + 32);
    for (const char ch : shown) {
        // Without the cast a signed char such as 0xE9 would be negative and index outside
        // kHexDigits; with it the output is \xE9.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (printable_ascii(c)) {
            out += ch;
        } else {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
    }
    // A given length forces the note even when nothing was cut here.
    if (!length.empty() || text.size() > shown.size())
        out += "... (cut; " + (length.empty() ? std::to_string(text.size()) : length) + " characters)";
    return out;
}

}  // namespace octamotif
