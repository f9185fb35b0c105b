#include <gtest/gtest.h>

#include "common/time_text.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The texts' tests state the 12-hour forms, whatever the locale of the machine; a test of the 24-hour clock
  // pins it for itself.
  time_text::pin_hour24(false);
  return RUN_ALL_TESTS();
}
