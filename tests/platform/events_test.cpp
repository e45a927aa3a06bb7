// events_test.cpp -- the event queue, the clocks and the scripted clock.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

// An event is taken only once its stamp is at or before the asked seconds and microseconds: the
// press at 5 s 0 us is hidden at 4 s 999000 us, and the release at 5 s 500000 us is hidden at 5 s
// 499999 us. next_event asks no time.
TEST(EventQueue, TakesByTimeStampAndDropsBeyond256) {
  events_clear();
  post_event(KEY_SCAN_BASE + 30, true, 5, 0);
  post_event(KEY_SCAN_BASE + 30, false, 5, 500000);
  int code;
  float value;
  EXPECT_FALSE(next_event_before(4, 999000, &code, &value));
  ASSERT_TRUE(next_event_before(5, 0, &code, &value));  // "at or before"
  EXPECT_EQ(code, KEY_SCAN_BASE + 30);
  EXPECT_EQ(value, 1.0f);
  EXPECT_FALSE(next_event_before(5, 499999, &code, &value));
  ASSERT_TRUE(next_event(&code, &value));
  EXPECT_EQ(value, 0.0f);  // the release, bit 31 cleared from the code
  EXPECT_EQ(code, KEY_SCAN_BASE + 30);
  EXPECT_FALSE(next_event(&code, &value));

  // Codes 0 to EVENT_QUEUE_SIZE are posted, one more than the queue holds. The last code taken is
  // EVENT_QUEUE_SIZE - 1, so the newest post is the one dropped.
  for (int i = 0; i < EVENT_QUEUE_SIZE + 1; i++) post_event(i, true, 0, 0);
  int taken = 0, last = -1;
  while (next_event(&code, &value)) {
    last = code;
    taken++;
  }
  EXPECT_EQ(taken, EVENT_QUEUE_SIZE);
  EXPECT_EQ(last, EVENT_QUEUE_SIZE - 1);  // the 257th press was lost
}

// The scripted clock counts from 10000 ms. A 7000 us sleep moves it to 10007, and 1234 more reach
// 11241 ms, which reads as 11 s 241000 us.
TEST(HeadlessClock, SleepingAdvancesTheScriptedClock) {
  headless_start(10000);
  int s, us;
  clock_now(&s, &us);
  EXPECT_EQ(s, 10);
  EXPECT_EQ(us, 0);
  sleep_for(0, 7000);
  EXPECT_EQ(clock_ms(), 10007u);
  headless_advance_ms(1234);
  clock_now(&s, &us);
  EXPECT_EQ(s, 11);
  EXPECT_EQ(us, 241000);
  headless_stop();
}

// Starting 20 ms short of 2^32 ms, clock_ms reads 4294967276.
TEST(HeadlessClock, CountsOnPastTheThirtyTwoBitWrap) {
  const uint64_t wrap = 1ull << 32;  // ms
  headless_start(wrap - 20);
  EXPECT_EQ(clock_ms(), 4294967276u);
  EXPECT_EQ(clock_us64(), (wrap - 20) * 1000);
  headless_advance_ms(25);
  // The 64-bit clock goes on; the 32-bit stamps wrap to the system's start.
  EXPECT_EQ(clock_us64(), (wrap + 5) * 1000);
  EXPECT_EQ(clock_ms(), 5u);
  int s, us;
  clock_now(&s, &us);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(us, 5000);
  // (2^32 - 1) ms = 4294967295 ms, which splits into 4294967 s and 295000 us.
  clock_stamp((wrap - 1) * 1000, &s, &us);
  EXPECT_EQ(s, 4294967);
  EXPECT_EQ(us, 295000);
  headless_stop();
}

// Each case shows the sleep held to 0..1000 ms: 2.5 s and INT32_MAX s both sleep 1000 ms, a
// negative part sleeps nothing, and 999999 us counts as 999 ms.
TEST(HeadlessClock, NoSleepIsLongerThanASecondOrNegative) {
  struct Case {
    int seconds, microseconds;
    uint64_t slept_ms;
  } cases[] = {
      {0, 7000, 7},       {1, 0, 1000},     {0, 999999, 999},
      {2, 500000, 1000},  {INT32_MAX, 999999, 1000},
      {-1, 0, 0},         {0, -7000, 0},    {INT32_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    headless_start(50000);
    sleep_for(c.seconds, c.microseconds);
    EXPECT_EQ(clock_us64(), (50000 + c.slept_ms) * 1000) << c.seconds << " s " << c.microseconds << " us";
    headless_stop();
  }
}

TEST(RealClock, SleepWaitsAtLeastTheTime) {
  uint32_t start = clock_ms();
  uint64_t start64 = clock_us64();
  sleep_for(0, 20000);
  EXPECT_GE(clock_ms() - start, 20u);
  EXPECT_GE(clock_us64() - start64, 20000u);
}

}  // namespace
