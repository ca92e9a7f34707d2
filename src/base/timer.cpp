/*
 * Reads the steady clock and prints a scope's duration when its Timer is destroyed.
 */
#include "base/timer.hpp"

#include <chrono>
#include <iostream>

namespace octamotif {

float steady_seconds() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return static_cast<float>(ns) * 1e-9f;
}

Timer::~Timer() {
    if (silent) return;
    // The stream is held by pointer, so it must outlive the timer.
    std::ostream& console = out ? *out : std::cout;
    console << "TIMER: ";
    if (name) console << name << ": ";
    console << elapsed() << "s. " << std::endl;
}

}  // namespace octamotif
