// Urgent decoding before preview passes: a pass in flight is cancelled when
// urgent work begins, a new pass waits until it ends, and a stop frees a
// waiting pass.

#include "DecodePriority.h"

#include <gtest/gtest.h>

#include <future>

TEST(DecodePriority, UrgentWorkCancelsThePassInFlightAndHoldsBackTheNext)
{
    engine::DecodePriority priority;
    std::atomic<bool> cancel{true};
    ASSERT_TRUE(priority.enterPass(&cancel, [] { return false; }));
    EXPECT_FALSE(cancel.load()); // armed for this pass

    priority.beginUrgent();
    EXPECT_TRUE(cancel.load());
    EXPECT_EQ(priority.preemptions(), 1);
    priority.leavePass(&cancel);

    // The next pass waits for the urgent work to end.
    std::atomic<bool> next{true};
    auto entered = std::async(std::launch::async, [&] { return priority.enterPass(&next, [] { return false; }); });
    EXPECT_EQ(entered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    priority.endUrgent();
    EXPECT_TRUE(entered.get());
    EXPECT_FALSE(next.load());
    priority.leavePass(&next);

    // Urgent work with no pass running cancels nothing.
    {
        engine::DecodePriority::Urgent urgent(&priority);
    }
    EXPECT_EQ(priority.preemptions(), 1);
}

TEST(DecodePriority, StopFreesAPassWaitingForItsTurn)
{
    engine::DecodePriority priority;
    std::atomic<bool> stopped{false};
    std::atomic<bool> cancel{false};
    priority.beginUrgent();
    auto entered = std::async(std::launch::async, [&] { return priority.enterPass(&cancel, [&] { return stopped.load(); }); });
    stopped = true;
    priority.wake();
    EXPECT_FALSE(entered.get());
    priority.endUrgent();
}
