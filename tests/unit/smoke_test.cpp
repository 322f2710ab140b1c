/*
 * Runs an empty program and expects it to end with 0.
 */
#include <gtest/gtest.h>

#include "tests/support/run_to_exit.h"

TEST(Smoke, RunsToTheEnd) {
  auto record = tamrix::test::run_program([] {});
  EXPECT_EQ(record.code, 0);
}
