// Runs several commands in turn, round after round, so that each sees the same
// state of the machine, and prints each one's median wall time and peak
// memory.
//
//   alternate ROUNDS SPEC...
//
// A SPEC is one argument: fields separated by '|':
//   name|directory|stdout-file|prepare|repeat|program|arg|arg...
// stdout-file may be empty (then /dev/null); prepare is a shell command run
// untimed before each run (may be empty); repeat runs the program that many
// times back to back as one timed run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name;
  std::string directory;
  std::string output;
  std::string prepare;
  int repeat = 1;
  std::vector<std::string> argv;
  std::vector<double> seconds;
  long peak_kib = 0;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

Command parse(const std::string& spec) {
  const auto fields = split(spec, '|');
  if (fields.size() < 6) {
    std::fprintf(stderr, "bad command: %s\n", spec.c_str());
    std::exit(2);
  }
  Command command;
  command.name = fields[0];
  command.directory = fields[1];
  command.output = fields[2].empty() ? "/dev/null" : fields[2];
  command.prepare = fields[3];
  command.repeat = std::max(1, std::atoi(fields[4].c_str()));
  command.argv.assign(fields.begin() + 5, fields.end());
  return command;
}

void prepare(const Command& command) {
  if (command.prepare.empty()) return;
  const std::string line = "cd '" + command.directory + "' && " + command.prepare;
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "%s: prepare failed\n", command.name.c_str());
    std::exit(1);
  }
}

// One start of the program; gives its peak resident size in KiB.
long start(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());
  std::vector<char*> argv;
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: failed\n", command.name.c_str());
    std::exit(1);
  }
  return usage.ru_maxrss;
}

void run(Command& command) {
  prepare(command);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < command.repeat; ++i) command.peak_kib = std::max(command.peak_kib, start(command));
  const auto end = std::chrono::steady_clock::now();
  command.seconds.push_back(std::chrono::duration<double>(end - begin).count());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: alternate ROUNDS SPEC...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) commands.push_back(parse(argv[i]));
  for (auto& command : commands) run(command);  // warm-up, not counted
  for (auto& command : commands) command.seconds.clear();
  for (int round = 0; round < rounds; ++round) {
    for (auto& command : commands) run(command);
  }
  for (const auto& command : commands) {
    std::printf("%s %.6f %ld\n", command.name.c_str(), median(command.seconds), command.peak_kib);
  }
  return 0;
}
