// Scope timer: measures the wall-clock duration of one scope in single-precision seconds of
// the steady clock and, unless silent, prints a "TIMER: " line when the scope ends.
#pragma once

namespace octamotif {

// Current steady-clock time as the timer reads it: nanoseconds as a float, times 1e-9f.
float steady_seconds();

class Timer {
public:
    explicit Timer(const char* scope_name = nullptr, bool is_silent = true)
        : start(steady_seconds()), name(scope_name), silent(is_silent) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Seconds since creation, computed in single precision as the timer line shows them.
    double elapsed() const { return static_cast<double>(steady_seconds() - start); }

    float start;
    const char* name;
    bool silent;
};

}  // namespace octamotif
