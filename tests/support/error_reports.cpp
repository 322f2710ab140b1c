/*
 * Finds error reports in a run's output by pattern and asks addr2line, run through the shell,
 * which source line an address belongs to.
 */
#include "tests/support/error_reports.h"

#include <cstdio>
#include <cstdlib>

namespace tamrix::test {

const std::regex kReport{
    "\r\n([^\r\n]*) in module TAMRIX11 at address ([0-9A-F]{4}):([0-9A-F]{4})\r\n"};

std::vector<Report> reports_in(const std::string& output) {
  std::vector<Report> reports;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), kReport);
       it != std::sregex_iterator(); ++it) {
    const auto segment = std::stoul((*it)[2].str(), nullptr, 16);
    const auto offset = std::stoul((*it)[3].str(), nullptr, 16);
    // The segment becomes the high half, so 0001:0203 gives 00010203h.
    reports.push_back({(*it)[1].str(), static_cast<std::uint32_t>(segment << 16 | offset)});
  }
  return reports;
}

std::string source_line(const std::string& binary, std::uint32_t return_address) {
  char command[1024];
  // A return address points behind the call and may already belong to the next source line; one
  // byte less lies inside the call.
  std::snprintf(command, sizeof command, "addr2line -e '%s' 0x%x 2>/dev/null", binary.c_str(),
                return_address - 1);
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return "";
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) return "";
  std::string where = line;
  where = where.substr(0, where.find_first_of(" \n"));
  // Without a slash rfind gives npos, and adding 1 makes it 0, so the whole text is kept.
  return where.substr(where.rfind('/') + 1);
}

bool addr2line_works() {
  return std::system("addr2line --version >/dev/null 2>&1") == 0;
}

}  // namespace tamrix::test
