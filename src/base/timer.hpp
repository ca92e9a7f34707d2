// Scope timer: measures the wall-clock duration of one scope in single-precision seconds of
// the steady clock and, unless silent, prints a "TIMER: " line when the scope ends.
#pragma once

#include <iosfwd>

namespace octamotif {

// Current steady-clock time as the timer reads it: nanoseconds as a float, times 1e-9f.
float steady_seconds();

class Timer {
public:
    // The line goes to `console` (standard output when null).
    explicit Timer(const char* scope_name = nullptr, bool is_silent = true, std::ostream* console = nullptr)
        : start(steady_seconds()), name(scope_name), silent(is_silent), out(console) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Seconds since creation, computed in single precision as the timer line shows them.
    double elapsed() const { return static_cast<double>(steady_seconds() - start); }

    float start;
    const char* name;
    bool silent;
    std::ostream* out;
};

}  // namespace octamotif
