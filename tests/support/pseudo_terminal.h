// A pseudo-terminal for one test: the follower is the terminal that a run is
// given (the console), the leader the side the test types and reads on.
#pragma once

#include <string>

namespace tamrix::test {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int leader() const { return leader_; }
  int follower() const { return follower_; }
  // Bytes typed on the terminal, as a caller types them.
  void type(const std::string& keys) const;

 private:
  int leader_ = -1;
  int follower_ = -1;
};

}  // namespace tamrix::test
