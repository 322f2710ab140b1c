// The POSIX machine's DOS file calls as the text files make them: reads
// (3Fh) and writes (40h) of 512 bytes on a disk file, one call an iteration;
// writes alone and while another file is read ahead.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine.h"
#include "platform/posix/core.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kCall = 512;
constexpr std::size_t kFileBytes = 8 << 20;

// A booted machine whose drive C: current directory is a fresh directory on
// the disk.
class Machine {
 public:
  Machine() {
    // At most 8 characters: DOS gives the current directory in 8.3 form.
    char pattern[] = "/tmp/tmXXXXXX";
    directory_ = mkdtemp(pattern);
    previous_ = fs::current_path();
    fs::current_path(directory_);
    // The standard handles are NUL: nothing of the bench's own terminal.
    null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    platform::posix::MachineSetup setup;
    setup.input_fd = null_;
    setup.output_fd = null_;
    platform::posix::boot(setup);
  }
  ~Machine() {
    fs::current_path(previous_);
    fs::remove_all(directory_);
    close(null_);
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

 private:
  fs::path directory_;
  fs::path previous_;
  int null_;
};

std::uint16_t checked(platform::DosResult result, const char* call) {
  if (result.error != 0) {
    std::fprintf(stderr, "%s: DOS error %u\n", call, result.error);
    std::abort();
  }
  return result.value;
}

// Reads through the file and starts again at its end.
void read_handle_512(benchmark::State& state) {
  const Machine machine;
  std::ofstream("DATA.BIN", std::ios::binary) << std::string(kFileBytes, 'x');
  const std::uint16_t handle = checked(platform::open_file("DATA.BIN", 0), "open");
  std::uint8_t buffer[kCall];
  for (auto _ : state) {
    if (checked(platform::read_handle(handle, buffer, kCall), "read") == 0) {
      platform::move_file_pointer(handle, 0, 0);
    }
    benchmark::DoNotOptimize(buffer);
  }
  checked(platform::close_handle(handle), "close");
  state.SetBytesProcessed(state.iterations() * kCall);
}
BENCHMARK(read_handle_512);

// Writes the file up to its size, then over again from its start; the close
// that commits it to the disk comes after the timed loop. With `reading`,
// another file is open and read ahead meanwhile, as the database is while its
// work file is written.
void write_handle_512(benchmark::State& state, bool reading) {
  const Machine machine;
  std::uint16_t reader = 0;
  if (reading) {
    std::ofstream("DATA.BIN", std::ios::binary) << std::string(kFileBytes, 'x');
    reader = checked(platform::open_file("DATA.BIN", 0), "open");
    std::uint8_t block[kCall];
    checked(platform::read_handle(reader, block, kCall), "read");
  }
  const std::uint16_t handle = checked(platform::create_file("WORK.BIN", 0), "create");
  std::uint8_t buffer[kCall];
  for (std::uint8_t& byte : buffer) byte = 'x';
  std::size_t written = 0;
  for (auto _ : state) {
    checked(platform::write_handle(handle, buffer, kCall), "write");
    written += kCall;
    if (written == kFileBytes) {
      platform::move_file_pointer(handle, 0, 0);
      written = 0;
    }
  }
  checked(platform::close_handle(handle), "close");
  if (reading) checked(platform::close_handle(reader), "close");
  state.SetBytesProcessed(state.iterations() * kCall);
}
BENCHMARK_CAPTURE(write_handle_512, alone, false);
BENCHMARK_CAPTURE(write_handle_512, while_reading, true);

}  // namespace
