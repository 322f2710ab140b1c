// What terminfo says a terminal takes, through tput, and the escape sequences
// that a terminal's bytes hold, by those names.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace tamrix::test {

// The standard output of a shell command.
std::string shell_output(const std::string& command);

bool has_entry(const std::string& term);
// What `tput -T TERM ARGUMENTS` gives; "" where the terminal lacks it.
std::string tput(const std::string& term, const std::string& arguments);
bool tput_flag(const std::string& term, const std::string& name);

struct Sequence {
  std::string name;
  std::regex pattern;
};

// The sequences a terminal takes: each capability as tput gives it, numbers
// standing for any number in those with parameters.
std::vector<Sequence> tput_sequences(const std::string& term);

// The names of the sequences used, in order; an escape sequence that is none
// of them is reported as "unknown" followed by its first bytes.
std::vector<std::string> sequences_used(const std::string& bytes,
                                        const std::vector<Sequence>& sequences);

bool uses(const std::vector<std::string>& used, const std::string& name);

}  // namespace tamrix::test
