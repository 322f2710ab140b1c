/*
 * Opens a pseudo-terminal pair on construction, closes both ends on destruction, and types by
 * writing to the leader, where a short write also fails the test.
 */
#include "tests/support/console_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace tamrix::test {

ConsoleTerminal::ConsoleTerminal() {
  EXPECT_EQ(openpty(&leader_, &follower_, nullptr, nullptr, nullptr), 0);
}

ConsoleTerminal::~ConsoleTerminal() {
  close(follower_);
  close(leader_);
}

void ConsoleTerminal::type(const std::string& keys) const {
  EXPECT_EQ(write(leader_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

}  // namespace tamrix::test
