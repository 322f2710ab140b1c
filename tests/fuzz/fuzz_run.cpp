#include "tests/fuzz/fuzz_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/machine_control.h"
#include "runtime/run_end.h"
#include "runtime/start_up.h"

namespace tamrix::fuzz {
namespace {

std::jmp_buf exit_point;
bool exit_armed = false;
int exit_code = 0;
int own_directory = -1;

void catch_exit(int code) {
  if (!exit_armed) {
    std::fprintf(stderr, "the run ended outside a fuzz run, exit code %d\n", code);
    std::abort();
  }
  exit_code = code;
  exit_armed = false;
  std::longjmp(exit_point, 1);
}

const platform::posix::MachineSetup& machine_setup() {
  static const platform::posix::MachineSetup setup = [] {
    platform::posix::MachineSetup made;
    made.input = platform::posix::StandardHandle::file;
    made.output = platform::posix::StandardHandle::file;
    return made;
  }();
  return setup;
}

bool writable_directory(const char* path) {
  return path != nullptr && *path != '\0' && access(path, W_OK | X_OK) == 0;
}

std::string base_directory() {
  const char* chosen = std::getenv("TAMRIX_FUZZ_DIR");
  if (writable_directory(chosen)) return chosen;
  if (writable_directory("/dev/shm")) return "/dev/shm";
  return "/tmp";
}

// Upper-case letters and digits, at most 8: a DOS name as it stands, which
// the machine finds without searching the directory.
std::string make_directory() {
  const std::string base = base_directory();
  for (unsigned attempt = 0;; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "TF%06u", (getpid() + attempt * 7919u) % 1000000u);
    std::string path = base + "/" + name;
    if (mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST || attempt > 1000) {
      std::perror(path.c_str());
      std::abort();
    }
  }
}

void remove_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(work_directory(), ignored);
}

void enter(const char* directory) {
  if (own_directory < 0) own_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(directory) != 0) {
    std::perror(directory);
    std::abort();
  }
}

void leave() {
  if (fchdir(own_directory) != 0) std::abort();
}

std::string path_of(const char* name) {
  return work_directory() + "/" + name;
}

}  // namespace

const std::string& work_directory() {
  // Never destroyed: the exit step that removes the directory needs it.
  static const std::string& directory = *[] {
    const std::string* made = new std::string(make_directory());
    std::atexit(remove_directory);
    return made;
  }();
  return directory;
}

RunEnd run_program(void (*body)(), const char* directory) {
  enter(directory != nullptr ? directory : work_directory().c_str());
  platform::posix::boot(machine_setup());
  platform::posix::set_exit_hook(catch_exit);
  exit_armed = true;
  if (setjmp(exit_point) == 0) {
    runtime::start_up();
    body();
    runtime::normal_end();
  }
  leave();
  static const bool tracing = std::getenv("TAMRIX_FUZZ_TRACE") != nullptr;
  if (tracing) std::fprintf(stderr, "  the run ended with error %u\n", runtime::current_error());
  return {exit_code, runtime::current_error()};
}

void write_work_file(const char* name, std::string_view bytes) {
  std::ofstream file(path_of(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) {
    std::perror(name);
    std::abort();
  }
}

bool read_work_file(const char* name, std::string& bytes) {
  std::ifstream file(path_of(name), std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), {});
  return true;
}

void remove_work_file(const char* name) {
  unlink(path_of(name).c_str());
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
