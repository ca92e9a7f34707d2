/*
 * Checks the text of the known-motif options and of the format list and turns it into settings.
 * apply_known_option returns false just for a name it does not handle, so a command can offer it
 * names it has not dealt with itself; a bad value throws instead. Nothing is stored from a value
 * that was refused.
 */
#include "app/known_options.hpp"

#include <charconv>

#include "app/cli_options.hpp"

namespace octamotif {

namespace {

// The error message and the range it gives spell this limit out as 100, so they must change
// together.
constexpr uint32_t kMaxMinOverlap = 100;  // columns; no motif of a collection is wider

}  // namespace

bool apply_known_option(KnownOptions& options, const std::string& name, const std::string& value) {
    if (name == "--known") {
        try {
            // The parser's exception is rethrown as UsageError because main prints the usage line
            // and returns the usage status for that type alone.
            options.source = parse_known_source(value);
        } catch (const std::invalid_argument& e) {  // the parser's message names the value
            throw UsageError(e.what());
        }
        return true;
    }
    if (name == "--min-overlap") {
        uint32_t columns = 0;
        const char* end = value.data() + value.size();
        // from_chars skips no spaces and accepts no sign. "5x" parses as 5 but stops before the x,
        // so ptr != end refuses it; empty text and numbers too large for uint32_t set ec.
        const auto [ptr, ec] = std::from_chars(value.data(), end, columns);
        if (ec != std::errc() || ptr != end || columns < 1 || columns > kMaxMinOverlap)
            throw UsageError(name + ": '" + value + "' is not allowed; use a whole number from 1 to 100");
        options.settings.min_overlap = columns;
        return true;
    }
    if (name == "--dist") {
        if (value == "pearson")
            options.settings.column_score = ColumnScore::pearson;
        else if (value == "euclidean")
            options.settings.column_score = ColumnScore::euclidean;
        else
            throw UsageError(name + ": '" + value + "' is not allowed; use pearson or euclidean");
        return true;
    }
    return false;
}

std::vector<MotifFormat> parse_formats(const std::string& option, const std::string& value) {
    std::vector<MotifFormat> formats;
    size_t start = 0;
    while (true) {
        // For "meme,homer" the first piece runs from 0 to 4 and the second starts at 5. There
        // comma is npos, and comma - start is still larger than the rest, so substr stops at the
        // end. After a trailing comma start equals the size, which substr allows, and the name is
        // empty.
        const size_t comma = value.find(',', start);
        const std::string name = value.substr(start, comma - start);
        MotifFormat format{};
        if (!format_of_name(name, format))
            throw UsageError(option + ": '" + name +
                             "' is not allowed; use meme, jaspar, transfac or homer, "
                             "separated by commas");
        // A repeated format is dropped and the first order kept: "meme,homer,meme" gives meme,
        // homer.
        bool repeated = false;
        for (const MotifFormat f : formats) repeated = repeated || f == format;
        if (!repeated) formats.push_back(format);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return formats;
}

std::string known_options_help() {
    return R"(  --known jaspar|jaspar:TAXA|FILE|none
                                known motifs to compare with: the shipped JASPAR 2024 CORE collection
                                (default; TAXA: fungi, insects, nematodes, plants, urochordates,
                                vertebrates, separated by commas), a motif file in any format read
                                (./jaspar for a file of that name), or none
  --min-overlap N               aligned columns at least (default 5; the whole of a shorter motif)
  --dist pearson|euclidean      column score: Pearson correlation (default) or Euclidean distance
)";
}

}  // namespace octamotif
