/*
 * Cuts a decompressed byte stream into lines or into pieces of bounded length. The unread bytes
 * lie in buffer_ from begin_ up to end_; next_piece searches them for '\n', calls fill when there
 * is none, and moves begin_ past what it hands out. next joins pieces until in_line_ clears, so
 * both share the buffer and the line count.
 */
#include "input/text_lines.hpp"

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace octamotif {

namespace {

constexpr size_t kReadSize = size_t{1} << 16;      // bytes asked of the decompressor at a time
constexpr size_t kMaxLineChars = size_t{1} << 30;  // a longer line is refused, as the classic reader does

}  // namespace

// The level is one setting for the whole process, so other users of htslib in it fall silent too.
void quiet_htslib() { hts_set_log_level(HTS_LOG_OFF); }

std::string shown_name(const std::string& path) { return path == kStandardInput ? "standard input" : path; }

TextLines::TextLines(const std::string& path, bool dash_is_standard_input) : path_(path), buffer_(kReadSize) {
    quiet_htslib();
    const bool standard_input = dash_is_standard_input && path == kStandardInput;
    // htslib itself takes "-" for standard input, so a real file of that name has to be opened as
    // "./-".
    file_ = bgzf_open(path == kStandardInput && !standard_input ? "./-" : path.c_str(), "r");
    shown_ = standard_input ? shown_name(path) : path;
    if (file_ == nullptr) throw std::invalid_argument("Cannot open input file: " + shown_);
    switch (bgzf_compression(file_)) {
        case 1: compression_ = Compression::gzip; break;
        case 2: compression_ = Compression::bgzip; break;
        default: compression_ = Compression::none; break;
    }
}

TextLines::~TextLines() {
    if (file_ != nullptr) bgzf_close(file_);
}

// Moves the unread bytes to the front and reads more behind them, so offsets into buffer_ taken
// before the call are stale after it. False means the end of the file; a read error throws.
bool TextLines::fill() {
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // next_piece calls only with fewer than 65536 bytes unread, so the buffer stays below twice
    // that size however long a line is.
    if (buffer_.size() - end_ < kReadSize) buffer_.resize(end_ + kReadSize);
    const ssize_t got = bgzf_read(file_, buffer_.data() + end_, kReadSize);
    if (got < 0) {
        std::string reason = "read error after line " + std::to_string(line_number_);
        if (compression_ != Compression::none) reason += ": the compressed data is damaged or cut short";
        throw std::invalid_argument("Cannot read input file: " + shown_ + ": " + reason);
    }
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(got);
    return true;
}

bool TextLines::next_piece(std::string& piece) {
    const auto hand_out = [&](size_t length, size_t skip, bool ends) {
        piece.assign(buffer_.data() + begin_, length);
        begin_ += length + skip;
        // in_line_ still describes the previous piece here, so a line is counted once, at its
        // first piece.
        if (!in_line_) ++line_number_;
        in_line_ = !ends;
        return true;
    };
    size_t searched = begin_;
    for (;;) {
        const size_t limit = std::min(end_, begin_ + kLinePieceChars);
        const void* found = std::memchr(buffer_.data() + searched, '\n', limit - searched);
        if (found != nullptr) {
            unterminated_ = false;
            return hand_out(static_cast<size_t>(static_cast<const char*>(found) - buffer_.data()) - begin_, 1, true);
        }
        // A line of exactly 65536 characters leaves here as unfinished, as its '\n' lies just past
        // the limit; the next call finds that '\n' at once and hands out an empty piece that ends
        // the line.
        if (end_ - begin_ >= kLinePieceChars) return hand_out(kLinePieceChars, 0, false);
        const size_t offset = end_ - begin_;  // bytes already searched, kept across the refill
        if (!fill()) break;
        searched = begin_ + offset;
    }
    // The end of the file ends the line: its last bytes, or none after a piece that filled up.
    if (begin_ == end_ && !in_line_) return false;
    unterminated_ = true;
    return hand_out(end_ - begin_, 0, true);
}

bool TextLines::next(std::string& line) {
    if (!next_piece(line)) return false;
    std::string piece;
    while (in_line_) {
        // The result needs no check: while in_line_ is set, next_piece returns true or throws.
        next_piece(piece);
        // Checked before appending, so line never grows past the limit; exactly 2^30 characters
        // still pass.
        if (line.size() + piece.size() > kMaxLineChars)
            throw std::invalid_argument("Cannot read input file: " + shown_ + ": line " + std::to_string(line_number_) +
                                        " is longer than " + std::to_string(kMaxLineChars) +
                                        " characters; split it into lines");
        line += piece;
    }
    return true;
}

}  // namespace octamotif
