/*
 * Tests how StopRequest picks the request thread's next step: a request between reads, a read that
 * returns within kPatience, a read taken over, and a repeated request.
 */
#include "check/stop_request.h"

#include <gtest/gtest.h>

namespace sorvane::check {
namespace {

using Step = StopRequest::Step;

TEST(StopRequest, BetweenReadsTheMainThreadEndsTheRunWithItsStatus) {
  StopRequest stop;
  // Leaving a read resets the reading state, so a later next() has nothing to take over.
  stop.enterRead(0, "not this");
  ASSERT_TRUE(stop.leaveRead());
  EXPECT_FALSE(stop.asked());
  EXPECT_TRUE(stop.ask());
  // Although 1000 ms have passed since the read began at 0, no read is in progress.
  EXPECT_EQ(stop.next(1000), Step::Wait) << "until the main thread sees it";
  EXPECT_TRUE(stop.asked());
  stop.see();
  EXPECT_EQ(stop.next(2000), Step::EndWithStatus);
  stop.handOver(141);
  EXPECT_EQ(stop.status(), 141);
}

TEST(StopRequest, AReadThatReturnsInTimeIsLeftToTheMainThread) {
  StopRequest stop;
  stop.enterRead(1000, "interrupted after 2 rows answered, 0 bad rows\n");
  EXPECT_TRUE(stop.ask());
  // One millisecond short of kPatience, the read is still waited on.
  EXPECT_EQ(stop.next(1000 + StopRequest::kPatience - 1), Step::Wait);
  EXPECT_TRUE(stop.leaveRead());
  EXPECT_EQ(stop.next(1000 + 10 * StopRequest::kPatience), Step::Wait) << "no read to take over";
  stop.see();
  EXPECT_EQ(stop.next(5000), Step::EndWithStatus);
}

TEST(StopRequest, AReadThatWaitsOnIsTakenOverAndTheMainThreadHeld) {
  StopRequest stop;
  stop.enterRead(1000, "interrupted after 2 rows answered, 0 bad rows\n");
  EXPECT_TRUE(stop.ask());
  // Exactly kPatience elapsed is enough, because next() compares with >=.
  EXPECT_EQ(stop.next(1000 + StopRequest::kPatience), Step::TakeOverRead);
  EXPECT_EQ(stop.ifStopped(), "interrupted after 2 rows answered, 0 bad rows\n");
  EXPECT_FALSE(stop.leaveRead()) << "the run is ended in the main thread's place";
  // The reading state is now held, so the compare-exchange fails and the read cannot be taken over
  // twice.
  EXPECT_EQ(stop.next(1000 + 2 * StopRequest::kPatience), Step::Wait) << "taken over once";
}

TEST(StopRequest, ASecondRequestChangesNothing) {
  StopRequest stop;
  EXPECT_TRUE(stop.ask());
  EXPECT_FALSE(stop.ask());
  EXPECT_FALSE(stop.seen());
}

}  // namespace
}  // namespace sorvane::check
