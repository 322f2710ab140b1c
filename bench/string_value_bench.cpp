// The string operations of the program's hot loop: a database line taken into
// a variable, lower-cased into another, and searched for the key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/string_value.h"

namespace {

using namespace runtime;

std::span<const std::uint8_t> span_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Database lines like the ones the program writes: 79 columns and a comment.
std::vector<std::string> database_lines(std::size_t length) {
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) {
    std::string line = "CALLER NUMBER " + std::to_string(i) + " OF THE BOARD";
    line.resize(length, static_cast<char>('A' + i % 26));
    lines.push_back(line);
  }
  return lines;
}

void line_loop(benchmark::State& state) {
  string_space_start_up();
  const std::vector<std::string> lines = database_lines(static_cast<std::size_t>(state.range(0)));
  StringVar line;
  StringVar lowered;
  StringVar key;
  assign(key, lower_case(literal("John Smith")));
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& text = lines[next++ % lines.size()];
    assign(line, make_temporary(span_of(text)));
    assign(lowered, lower_case(value_of(line)));
    benchmark::DoNotOptimize(find(value_of(lowered), value_of(key)));
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(line_loop)->Arg(40)->Arg(100)->Arg(1000);

// A line of about 100 bytes assigned to the line variable, through a
// temporary value (in_place:0) or as a constant, copied into the variable's
// piece.
void line_assigned(benchmark::State& state) {
  string_space_start_up();
  const std::vector<std::string> lines = database_lines(100);
  const bool in_place = state.range(0) != 0;
  StringVar line;
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& text = lines[next++ % lines.size()];
    if (in_place) {
      assign(line, literal(text));
    } else {
      assign(line, make_temporary(span_of(text)));
    }
    bytes += static_cast<std::int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(line_assigned)->ArgName("in_place")->Arg(0)->Arg(1);

void lower_case_only(benchmark::State& state) {
  string_space_start_up();
  const std::string text = database_lines(static_cast<std::size_t>(state.range(0)))[3];
  StringVar line;
  StringVar lowered;
  assign(line, literal(text));
  for (auto _ : state) assign(lowered, lower_case(value_of(line)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(lower_case_only)->Arg(40)->Arg(100)->Arg(1000);

void find_only(benchmark::State& state) {
  string_space_start_up();
  const std::string text = database_lines(static_cast<std::size_t>(state.range(0)))[5];
  StringVar lowered;
  StringVar key;
  assign(lowered, lower_case(literal(text)));
  assign(key, literal("john smith"));
  for (auto _ : state) benchmark::DoNotOptimize(find(value_of(lowered), value_of(key)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(find_only)->Arg(40)->Arg(100)->Arg(1000);

// The caller record as the program builds it: seven pieces joined left to
// right, the result assigned.
void join_and_assign(benchmark::State& state) {
  string_space_start_up();
  std::vector<StringVar> fields(7);
  const char* const texts[] = {"Harold Finch        ", "212-555-0142  ", "212-555-0199  ",
                               "12/21/26  ",           "04/11/61  ",     "           ",
                               "Benchmark caller"};
  for (std::size_t i = 0; i < fields.size(); ++i) assign(fields[i], literal(texts[i]));
  StringVar record;
  for (auto _ : state) {
    StringValue line = join(value_of(fields[0]), value_of(fields[1]));
    for (std::size_t i = 2; i < fields.size(); ++i) line = join(line, value_of(fields[i]));
    assign(record, line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes_of(record).size()));
  assign(record, literal(""));
  for (StringVar& field : fields) assign(field, literal(""));
}
BENCHMARK(join_and_assign);

// A full string space of 40 values with every other one freed: the next
// value fits in no free piece, so the space is compacted first.
void compaction(benchmark::State& state) {
  string_space_start_up();
  constexpr std::size_t kValues = 40;
  std::vector<StringVar> values(kValues);
  StringVar large;
  const auto size = static_cast<std::uint16_t>((free_string_room() / kValues - 2) & ~1u);
  const std::string text(size, 'c');
  const std::string larger(size * 3 / 2, 'l');
  for (auto _ : state) {
    state.PauseTiming();
    assign(large, literal(""));
    for (StringVar& value : values) assign(value, literal(""));
    for (StringVar& value : values) assign(value, literal(text));
    for (std::size_t i = 0; i < kValues; i += 2) assign(values[i], literal(""));
    state.ResumeTiming();
    assign(large, literal(larger));
  }
  assign(large, literal(""));
  state.SetBytesProcessed(state.iterations() * kValues / 2 * size);
  for (StringVar& value : values) assign(value, literal(""));
}
BENCHMARK(compaction);

}  // namespace
