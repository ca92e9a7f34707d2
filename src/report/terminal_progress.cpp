/*
 * Keeps the latest stage, counting percentage and best score, and rewrites them as one terminal
 * line. Each report updates this state under the mutex and then calls draw_locked, which may skip
 * the drawing if the last one was too recent. The stream buffer at the end erases the line before
 * passing output on, and the next drawing brings it back.
 */
#include "report/terminal_progress.hpp"

#include <cmath>

namespace octamotif {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // counting redraws at most this often
constexpr const char* kClearLine = "\r\033[K";                    // carriage return, erase to end of line

std::string format_elapsed(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    // 59 seconds give "59s", 125 give "2m05s".
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
    else
        std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* terminal)
    : terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() { clear(); }

void TerminalProgress::stage(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = text;
    counting_percent_ = -1;
    draw_locked(true);
}

void TerminalProgress::counting(uint64_t done, uint64_t total) {
    // Workers report after every claimed chunk; one of them draws, the others go on at once.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const int percent = total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    // Most chunks do not move the whole percentage, so they end here without touching the
    // terminal.
    if (percent == counting_percent_) return;
    counting_percent_ = percent;
    // 100% is drawn even within the redraw interval, as no later count may come to replace an
    // older figure.
    draw_locked(percent == 100);
}

void TerminalProgress::best(size_t found, double best_score) {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)found;
    has_best_ = true;
    best_score_ = best_score;
    // Counting is over once a selection is made, so its percentage leaves the line.
    counting_percent_ = -1;
    draw_locked(true);
}

// Takes the mutex itself, so it must not be called from code that already holds it, such as
// draw_locked.
void TerminalProgress::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shown_) return;
    std::fputs(kClearLine, terminal_);
    std::fflush(terminal_);
    shown_ = false;
}

// The caller holds mutex_. After clear() the line is not shown, so the interval does not delay its
// return.
void TerminalProgress::draw_locked(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    std::string line = "octamotif: " + stage_;
    if (counting_percent_ >= 0) line += ", counting " + std::to_string(counting_percent_) + "%";
    if (has_best_ && std::isfinite(best_score_)) {
        char score[48];
        std::snprintf(score, sizeof score, ", best score %.2f", best_score_);
        line += score;
    }
    line += " [" + format_elapsed(now - start_) + "]";
    std::fputs(kClearLine, terminal_);
    std::fputs(line.c_str(), terminal_);
    std::fflush(terminal_);
    shown_ = true;
}

ProgressClearingBuf::int_type ProgressClearingBuf::overflow(int_type c) {
    // End-of-file carries no character to write; not_eof returns a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    progress_.clear();
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize ProgressClearingBuf::xsputn(const char* s, std::streamsize n) {
    progress_.clear();
    return target_->sputn(s, n);
}

int ProgressClearingBuf::sync() {
    // Scripts started for the progress reports write to the same terminal after a flush.
    progress_.clear();
    return target_->pubsync();
}

}  // namespace octamotif
