// Children of the POSIX machine played by the test: while this lives, EXEC's
// host spawn runs the function given in the test's own process instead of
// starting a program, and the host's wait gives the status it returned.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/host_calls.h"

namespace tamrix::test {

class ScriptedChild {
 public:
  // Gets the child's arguments (the host path first), gives its exit status.
  using Body = std::function<int(const std::vector<std::string>& arguments)>;

  explicit ScriptedChild(Body body);
  ~ScriptedChild();
  ScriptedChild(const ScriptedChild&) = delete;
  ScriptedChild& operator=(const ScriptedChild&) = delete;

  // The arguments of every child started meanwhile, in order.
  const std::vector<std::vector<std::string>>& started() const;

 private:
  decltype(platform::posix::HostCalls::spawn) saved_spawn_;
  decltype(platform::posix::HostCalls::waitpid) saved_waitpid_;
};

}  // namespace tamrix::test
