// cpus_test.cpp -- the processors a process may use follow its affinity
// mask, as "taskset" sets it.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

TEST(AvailableCpus, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(available_cpus(), CPU_COUNT(&all));
  // Down to the first CPU it may use, then back.
  int first = 0;
  while (!CPU_ISSET(first, &all)) first++;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(available_cpus(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(available_cpus(), CPU_COUNT(&all));
}

}  // namespace
