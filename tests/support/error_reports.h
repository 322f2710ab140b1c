// The error reports in a run's output, and the source line that an error
// address names: the same on either machine and in the built program.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace tamrix::test {

// One report, on a line of its own: "<message> in module TAMRIX11 at address
// SSSS:OOOO"; the message, the segment and the offset are its groups.
extern const std::regex kReport;

struct Report {
  std::string message;
  std::uint32_t address;  // segment and offset as one 32-bit number
};

std::vector<Report> reports_in(const std::string& output);

// The source line that addr2line names for the return address in the
// binary, as "file.cpp:line"; empty when addr2line gives nothing.
std::string source_line(const std::string& binary, std::uint32_t return_address);

bool addr2line_works();

}  // namespace tamrix::test
