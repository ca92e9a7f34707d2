// Text from a user's file made safe to print on a terminal: control characters and bytes outside
// printable ASCII shown as escapes, long text cut with its length. No threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace octamotif {

inline constexpr size_t kShownTextChars = 200;  // characters of a user's line a message shows

// text with every byte outside printable ASCII (0x20-0x7E) written as \xNN and a backslash as
// \\, so nothing in it can move the cursor or change the terminal. Text longer than max_chars
// is cut after max_chars characters of the original and ends with "... (cut; N characters)";
// `length` replaces N when text is only the start of a longer line ("more than 1048576").
std::string printable_text(std::string_view text, size_t max_chars = kShownTextChars, const std::string& length = {});

}  // namespace octamotif
