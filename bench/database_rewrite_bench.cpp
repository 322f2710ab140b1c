// The rewrite of the caller database as a whole, on a small database on the
// machine in memory: each line read, tested for the caller's and written.
// The two commands are carried out by a child script (a delete and a
// rename), so that no process start hides the line work. One database of
// record lines, whose name columns decide, and one of lines typed by hand,
// which are searched for the key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/caller_record.h"
#include "app/database_rewrite.h"
#include "app/drop_file.h"
#include "platform/memory/memory_machine.h"
#include "runtime/run_end.h"
#include "runtime/start_up.h"
#include "runtime/string_value.h"

namespace {

using runtime::literal;

constexpr int kLines = 2000;

void ended(int code) {
  std::fprintf(stderr, "the rewrite ended the run: exit code %d, error %u\n", code,
               runtime::current_error());
  std::abort();
}

// "/C del tamrix.dat" and "/C ren tamrix.tmp tamrix.dat", done here.
std::uint16_t carry_out(const std::string&, const std::string& command_line) {
  if (command_line.find(" del ") != std::string::npos) {
    platform::memory::remove_file("TAMRIX.DAT");
  } else if (command_line.find(" ren ") != std::string::npos) {
    platform::memory::rename_file("TAMRIX.TMP", "TAMRIX.DAT");
  }
  return 0;
}

// A booted machine in memory with the database at the root of drive C:, the
// current directory, and the caller's record built.
class Node {
 public:
  explicit Node(const std::string& database) {
    platform::memory::clear_disk();
    platform::memory::put_file("TAMRIX.DAT", database);
    platform::memory::MachineSetup setup;
    setup.record_transfers = false;
    platform::memory::boot(setup);
    platform::memory::set_exit_hook(ended);
    platform::memory::set_child_script(carry_out);
    runtime::start_up();
    runtime::assign(fields_.caller_name, literal("Harold Finch"));
    runtime::assign(fields_.home_phone, literal("212-555-0142"));
    runtime::assign(fields_.data_phone, literal("212-555-0199"));
    runtime::assign(fields_.last_call_date, literal("12/21/26"));
    runtime::assign(fields_.birth_date, literal("04/11/61"));
    runtime::assign(fields_.comment, literal("Benchmark caller"));
    app::build_caller_record(fields_, record_);
  }
  ~Node() { platform::memory::set_child_script(nullptr); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const app::CallerRecord& record() const { return record_; }

 private:
  app::CallerFields fields_;
  app::CallerRecord record_;
};

std::string record_line(int i) {
  char line[160];
  const char* name = i % 100 == 99 ? "HAROLD finch" : (i % 2 == 0 ? "James Moore" : "Mary Garcia");
  std::snprintf(line, sizeof line, "%-20s%-14s%-14s%-10s%-10s%-11s%s\r\n", name, "206-555-0101",
                "206-555-0102", "10/01/94", "01/01/60", "", "Asked for more download time");
  return line;
}

std::string hand_typed_line(int i) {
  if (i % 100 == 99) return "called Harold FINCH back about his ratio, see the log\r\n";
  return "note " + std::to_string(i) + ": the board was down from 2 to 4 am for the backup\r\n";
}

template <typename Line>
void rewrite(benchmark::State& state, Line line) {
  std::string database;
  for (int i = 0; i < kLines; ++i) database += line(i);
  const Node node(database);
  app::RewriteState rewrite_state;
  for (auto _ : state) app::rewrite_database(node.record(), rewrite_state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(database.size()));
  state.SetItemsProcessed(state.iterations() * kLines);
}

void rewrite_record_lines(benchmark::State& state) {
  rewrite(state, record_line);
}
BENCHMARK(rewrite_record_lines)->Unit(benchmark::kMicrosecond);

void rewrite_hand_typed_lines(benchmark::State& state) {
  rewrite(state, hand_typed_line);
}
BENCHMARK(rewrite_hand_typed_lines)->Unit(benchmark::kMicrosecond);

}  // namespace
