#include <gtest/gtest.h>

#include "common/time_text.hpp"
#include "protection/sql.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Every store path a test runs refuses a write that would begin over a read, whether or not another writer came.
  sql::refuse_writes_over_reads(true);
  // The texts' tests state the 12-hour forms, whatever the locale of the machine; a test of the 24-hour clock
  // pins it for itself.
  time_text::pin_hour24(false);
  return RUN_ALL_TESTS();
}
