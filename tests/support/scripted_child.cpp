#include "tests/support/scripted_child.h"

#include <sys/wait.h>

#include <utility>

namespace tamrix::test {
namespace {

// A pid that no process of the host has.
constexpr pid_t kScriptedPid = 0x7FFFFFF0;

struct Script {
  ScriptedChild::Body body;
  std::vector<std::vector<std::string>> started;
  int status = 0;
};

Script& script() {
  static Script kept;
  return kept;
}

int spawn_scripted(pid_t* child, const char*, const posix_spawn_file_actions_t*,
                   const posix_spawnattr_t*, char* const argv[], char* const[]) {
  std::vector<std::string> arguments;
  for (char* const* argument = argv; *argument != nullptr; ++argument) {
    arguments.emplace_back(*argument);
  }
  script().started.push_back(arguments);
  script().status = script().body(arguments);
  *child = kScriptedPid;
  return 0;
}

pid_t wait_scripted(pid_t child, int* status, int) {
  if (status != nullptr) *status = W_EXITCODE(script().status & 0xFF, 0);
  return child;
}

}  // namespace

ScriptedChild::ScriptedChild(Body body)
    : saved_spawn_(platform::posix::hosts().spawn),
      saved_waitpid_(platform::posix::hosts().waitpid) {
  script() = {std::move(body), {}, 0};
  platform::posix::hosts().spawn = spawn_scripted;
  platform::posix::hosts().waitpid = wait_scripted;
}

ScriptedChild::~ScriptedChild() {
  platform::posix::hosts().spawn = saved_spawn_;
  platform::posix::hosts().waitpid = saved_waitpid_;
}

const std::vector<std::vector<std::string>>& ScriptedChild::started() const {
  return script().started;
}

}  // namespace tamrix::test
