// Lines of a text file that may be plain, gzip or bgzip compressed, told by its first bytes and
// not by its name; "-" reads standard input. Owns the open file while it lives. No threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BGZF;  // htslib's reader of plain and compressed files

namespace octamotif {

enum class Compression { none, gzip, bgzip };

inline constexpr const char* kStandardInput = "-";          // the file name that reads standard input
inline constexpr size_t kLinePieceChars = size_t{1} << 16;  // the longest piece next_piece hands out

class TextLines {
public:
    // Throws std::invalid_argument "Cannot open input file: <path>" when the file cannot be
    // opened. With dash_is_standard_input clear, "-" is a file of that name.
    explicit TextLines(const std::string& path, bool dash_is_standard_input = true);
    ~TextLines();
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    // The next line without its '\n' (a last line without one is read too); false at the end.
    // Throws std::invalid_argument "Cannot read input file: <path>: ..." for a read error,
    // damaged compressed data or a line beyond 2^30 characters.
    bool next(std::string& line);
    // The next piece of a line: at most kLinePieceChars of its bytes, without the '\n'; false at
    // the end. A reader that checks each piece as it comes stops at the first bad byte of an
    // endless line (a device, a binary file) instead of holding it. Same errors as next(), the
    // length aside. Pieces and whole lines may be mixed only at line ends.
    bool next_piece(std::string& piece);
    // Whether the last piece handed out finished its line.
    bool piece_ends_line() const { return !in_line_; }
    // Lines handed out so far (a line begun in pieces counts): the number of the last one.
    uint64_t line_number() const { return line_number_; }
    // Whether the last line handed out ended at the end of the file rather than at a '\n'.
    bool last_line_unterminated() const { return unterminated_; }
    Compression compression() const { return compression_; }
    const std::string& path() const { return path_; }
    // The file as messages name it ("standard input" for "-").
    const std::string& shown() const { return shown_; }

private:
    bool fill();

    std::string path_;
    std::string shown_;
    BGZF* file_ = nullptr;
    Compression compression_ = Compression::none;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
    bool eof_ = false;
    bool unterminated_ = false;
    bool in_line_ = false;  // the last piece handed out did not finish its line
    uint64_t line_number_ = 0;
};

// How standard input or a file is named in messages.
std::string shown_name(const std::string& path);
// Turns off htslib's own messages on standard error: its failures become our one-line errors.
void quiet_htslib();

}  // namespace octamotif
