// The scope timer and its "TIMER: " line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_exists.hpp"
#include "base/timer.hpp"
#include "candidates/candidate_cache.hpp"
#include "report/send_to_server.hpp"
#include "support/job_text.hpp"
#include "support/scratch.hpp"

using namespace octamotif;
using namespace octamotif::test_support;

TEST(Timer, Lines) {
    testing::internal::CaptureStdout();
    { Timer timer("quiet", true); }
    { Timer timer; }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silent timers write nothing";

    // A null name must print like a missing one, so the expected text before the time is empty.
    testing::internal::CaptureStdout();
    { Timer timer(nullptr, false); }
    const std::string unnamed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_timer_line(unnamed, "")) << unnamed;

    testing::internal::CaptureStdout();
    // The throw ends the inner scope by stack unwinding, and the timer must still write its line
    // then. Catching the exception here lets the test go on to read the captured output.
    try {
        Timer timer("failing scope", false);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {}
    const std::string failing = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(is_timer_line(failing, "failing scope: ")) << failing;
}

TEST(Timer, StartIsSinglePrecisionSteadyClock) {
    const Timer timer("t", true);
    // Read after the timer was built, so it cannot be smaller. Equality is allowed because a float
    // may be too coarse to show so short a gap.
    const float now = steady_seconds();
    EXPECT_GE(now, timer.start);
    EXPECT_GE(timer.elapsed(), 0.0);
}
