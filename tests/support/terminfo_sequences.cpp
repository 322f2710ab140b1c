// What terminfo says a terminal takes, and the sequences in a terminal's bytes.
#include "tests/support/terminfo_sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/bytes.h"

namespace tamrix::test {

// A command that cannot be started gives an empty string, just as one that prints nothing; the
// exit status is not passed on.
std::string shell_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char piece[512];
  std::size_t count;
  while ((count = std::fread(piece, 1, sizeof piece, pipe)) > 0) output.append(piece, count);
  pclose(pipe);
  return output;
}

bool has_entry(const std::string& term) {
  return std::system(("infocmp '" + term + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string tput(const std::string& term, const std::string& arguments) {
  // The terminal's name is quoted for the shell but the arguments are not, so that "cup 11 22"
  // arrives as a capability and two numbers.
  return shell_output("tput -T '" + term + "' " + arguments + " 2>/dev/null");
}

bool tput_flag(const std::string& term, const std::string& name) {
  return std::system(("tput -T '" + term + "' " + name + " 2>/dev/null").c_str()) == 0;
}

namespace {

std::string regex_escaped(const std::string& text) {
  // Without the escapes the bracket after ESC in a typical sequence would open a character class.
  static const std::string kSpecial = R"(\^$.|?*+()[]{}-)";
  std::string escaped;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::vector<Sequence> tput_sequences(const std::string& term) {
  std::vector<Sequence> sequences;
  const char* plain[] = {"clear", "ed",   "el", "civis", "cnorm", "smam",
                         "rmam",  "sgr0", "sc", "rc",    "ind"};
  for (const char* name : plain) {
    const std::string value = tput(term, name);
    if (!value.empty()) sequences.push_back({name, std::regex(regex_escaped(value))});
  }
  const char* with_numbers[] = {"cup 11 22", "csr 11 22", "ech 11"};
  for (const char* call : with_numbers) {
    const std::string value = tput(term, call);
    if (value.empty()) continue;
    std::string pattern = regex_escaped(value);
    // Terminals that count from 1 give 12 and 23 for the parameters 11 and 22, so both forms are
    // replaced: ESC[12;23H becomes a pattern that takes any row and column. The replacement holds
    // none of the four numbers, so the inner search comes to an end.
    for (const char* number : {"11", "12", "22", "23"}) {
      for (std::size_t at; (at = pattern.find(number)) != std::string::npos;) {
        pattern.replace(at, 2, "[0-9]+");
      }
    }
    sequences.push_back({call, std::regex(pattern)});
  }
  return sequences;
}

std::vector<std::string> sequences_used(const std::string& bytes,
                                        const std::vector<Sequence>& sequences) {
  std::vector<std::string> used;
  for (std::size_t at = bytes.find('\033'); at != std::string::npos; at = bytes.find('\033', at)) {
    std::size_t length = 0;
    std::string name = "unknown " + hex(bytes.substr(at, 8));
    // Each pattern must match right at the ESC, and the longest match gives the name, so a
    // sequence that merely begins like a shorter one is not mistaken for it. On equal lengths the
    // earlier entry stays.
    for (const Sequence& sequence : sequences) {
      std::smatch match;
      if (std::regex_search(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), match,
                            sequence.pattern, std::regex_constants::match_continuous) &&
          static_cast<std::size_t>(match.length(0)) > length) {
        length = static_cast<std::size_t>(match.length(0));
        name = sequence.name;
      }
    }
    used.push_back(name);
    // A known sequence is passed whole, with any further ESC inside it; after an unknown one the
    // search goes on at the next byte.
    at += std::max<std::size_t>(length, 1);
  }
  return used;
}

bool uses(const std::vector<std::string>& used, const std::string& name) {
  return std::find(used.begin(), used.end(), name) != used.end();
}

}  // namespace tamrix::test
