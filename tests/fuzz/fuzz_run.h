// What every fuzz target shares: the machine in memory, a directory of its
// disk where inputs become files, one whole run of the machine per input, and
// the report of a finding.
//
// The body of a run ends by a jump out of the machine, past its frames: it
// keeps nothing that owns heap memory in a local while it calls a service;
// what it needs lives in static storage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamrix::fuzz {

struct RunEnd {
  int code;             // exit code of the run
  std::uint16_t error;  // the current error when the run ended; 0 after a normal end
};

// The directory of the disk for input files (a DOS path from the root).
const std::string& work_directory();

// Boots the machine (standard input and output files, output captured), makes
// the DOS directory (the work directory when none is given) drive C:'s
// current one, runs the start-up, the body and the normal end, and catches the
// end of the run. With TAMRIX_FUZZ_TRACE set, tells how each run ended.
RunEnd run_program(void (*body)(), const char* directory = nullptr);

// Files of the work directory, by DOS name.
void write_work_file(const char* name, std::string_view bytes);
// False when the file does not exist.
bool read_work_file(const char* name, std::string& bytes);
void remove_work_file(const char* name);

std::string_view text_of(std::span<const std::uint8_t> bytes);
// Bytes as hex, at most the first 600 of them.
std::string hex(std::string_view bytes);

// A crash, a broken invariant or a wrong result: tells what, with the input,
// the expected and the actual value in hex, and aborts so that the fuzzer
// keeps the input.
[[noreturn]] void finding(std::string_view what, std::string_view input, std::string_view expected,
                          std::string_view actual);

}  // namespace tamrix::fuzz
