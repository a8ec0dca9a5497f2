#include <gtest/gtest.h>

#include "tests/support/hugetables.h"

int main(int argc, char **argv) {
  qvtest::advisehugetables();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
