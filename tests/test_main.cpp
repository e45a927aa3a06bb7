// test_main.cpp -- every test program's entry. The platform's environment
// settings are cleared first, so that a developer's VORN_LOGFILE or
// VORN_OPTIONS never changes what a test sees.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  unsetenv("VORN_LOGFILE");
  unsetenv("VORN_OPTIONS");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
