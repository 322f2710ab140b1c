// A pseudo-terminal for one test: the follower is the terminal that a run is
// given (the console), the leader the side the test types and reads on.
#pragma once

#include <string>

namespace tamrix::test {

class ConsoleTerminal {
 public:
  ConsoleTerminal();
  ~ConsoleTerminal();
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  int leader() const { return leader_; }
  int follower() const { return follower_; }
  // Bytes typed on the terminal, as a caller types them.
  void type(const std::string& keys) const;

 private:
  int leader_ = -1;
  int follower_ = -1;
};

}  // namespace tamrix::test
