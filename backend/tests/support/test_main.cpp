#include <gtest/gtest.h>

#include "protection/sql.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Every store path a test runs refuses a write that would begin over a read, whether or not another writer came.
  sql::refuse_writes_over_reads(true);
  return RUN_ALL_TESTS();
}
