// The file service's hot paths on the machine in memory: a caller database
// read line by line through the 512-byte buffer with the end-of-file test
// before each read, as the rewrite reads it, and a work file written line by
// line.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

#include "platform/memory/memory_machine.h"
#include "runtime/start_up.h"
#include "runtime/string_value.h"
#include "runtime/text_file.h"

namespace {

using runtime::FileMode;
using runtime::literal;

constexpr std::size_t kFileBytes = 4 << 20;

runtime::StringVar line;

// A booted machine in memory on an empty disk.
class Machine {
 public:
  Machine() {
    platform::memory::clear_disk();
    platform::memory::MachineSetup setup;
    setup.record_transfers = false;
    platform::memory::boot(setup);
    runtime::start_up();
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
};

std::string database_line(std::size_t length) {
  std::string text = "CALLER OF THE BOARD";
  text.resize(length, 'x');
  return text;
}

void read_database(benchmark::State& state) {
  const Machine machine;
  const std::string text = database_line(static_cast<std::size_t>(state.range(0))) + "\r\n";
  std::string database;
  while (database.size() < kFileBytes) database += text;
  platform::memory::put_file("TAMRIX.DAT", database);
  const auto bytes = static_cast<std::int64_t>(database.size());
  for (auto _ : state) {
    runtime::open_file(literal("tamrix.dat"), 1, FileMode::kReading);
    while (runtime::end_of_file(1) == 0) runtime::read_line(1, line);
    runtime::close_file(1);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(read_database)->Arg(80)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void write_work_file(benchmark::State& state) {
  const Machine machine;
  const std::string text = database_line(static_cast<std::size_t>(state.range(0)));
  const std::size_t lines = kFileBytes / (text.size() + 2);
  for (auto _ : state) {
    runtime::open_file(literal("tamrix.tmp"), 2, FileMode::kWriting);
    for (std::size_t i = 0; i < lines; ++i) runtime::write_line(2, literal(text));
    runtime::close_file(2);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(lines * (text.size() + 2)));
}
BENCHMARK(write_work_file)->Arg(80)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
