/*
 * Plays one fixed script of calls to observers directly and through a fan-out, and compares the
 * recordings to show that forwarding keeps the calls and their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/job_observer.hpp"
#include "support/recording_observer.hpp"

namespace octamotif {
namespace {

using test_support::RecordingObserver;

void tell_everything(JobObserver& observer) {
    observer.status("starting");
    observer.stage("iteration 1");
    observer.counting(5, 10);
    observer.best(1, 12.5);
    observer.result("ACGTACGT", 50, 2.5, 12.5);
    observer.logs("a1.txt");
    observer.finished();
}

TEST(JobObserver, FanOutPassesEveryCallToEachObserverInOrder) {
    RecordingObserver direct, first, second;
    tell_everything(direct);
    FanOutObserver fan{&first, &second};
    tell_everything(fan);
    // Seven matches the calls in tell_everything; without this check, three empty recordings would
    // also compare equal.
    ASSERT_EQ(direct.calls().size(), 7u);
    EXPECT_EQ(first.calls(), direct.calls());
    EXPECT_EQ(second.calls(), direct.calls());
}

// Nothing is recorded here, so the test passes if the calls simply return.
TEST(JobObserver, TheBaseAndTheEmptyFanOutDoNothing) {
    FanOutObserver none{};
    tell_everything(none);
    tell_everything(no_observer());
    SUCCEED();
}

}  // namespace
}  // namespace octamotif
