#include "tests/fuzz/fuzz_run.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/start_up.h"

namespace tamrix::fuzz {
namespace {

std::jmp_buf exit_point;
bool exit_armed = false;
int exit_code = 0;

void catch_exit(int code) {
  if (!exit_armed) {
    std::fprintf(stderr, "the run ended outside a fuzz run, exit code %d\n", code);
    std::abort();
  }
  exit_code = code;
  exit_armed = false;
  std::longjmp(exit_point, 1);
}

std::string path_of(const char* name) {
  return work_directory() + "\\" + name;
}

}  // namespace

const std::string& work_directory() {
  static const std::string directory = "FUZZ";
  return directory;
}

RunEnd run_program(void (*body)(), const char* directory) {
  platform::memory::set_current_directory(directory != nullptr ? directory
                                                               : work_directory().c_str());
  platform::memory::boot({});
  platform::memory::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) == 0) {
    runtime::start_up();
    body();
    runtime::normal_end();
  }
  static const bool tracing = std::getenv("TAMRIX_FUZZ_TRACE") != nullptr;
  if (tracing) std::fprintf(stderr, "  the run ended with error %u\n", runtime::current_error());
  return {exit_code, runtime::current_error()};
}

void write_work_file(const char* name, std::string_view bytes) {
  platform::memory::put_file(path_of(name), bytes);
}

bool read_work_file(const char* name, std::string& bytes) {
  const std::optional<std::string> file = platform::memory::file_bytes(path_of(name));
  if (!file) return false;
  bytes = *file;
  return true;
}

void remove_work_file(const char* name) {
  platform::memory::remove_file(path_of(name));
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string hex(std::string_view bytes) {
  constexpr std::size_t kShown = 600;
  std::string text;
  char piece[4];
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    std::snprintf(piece, sizeof piece, "%02X ", static_cast<unsigned char>(bytes[i]));
    text += piece;
  }
  if (bytes.size() > kShown) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

void finding(std::string_view what, std::string_view input, std::string_view expected,
             std::string_view actual) {
  std::fprintf(stderr,
               "FINDING: %.*s\n  input (%zu bytes): %s\n  expected (%zu bytes): %s\n"
               "  actual (%zu bytes): %s\n",
               static_cast<int>(what.size()), what.data(), input.size(), hex(input).c_str(),
               expected.size(), hex(expected).c_str(), actual.size(), hex(actual).c_str());
  std::abort();
}

}  // namespace tamrix::fuzz
