// The ends of the run: raising an error number or a fatal condition, the
// normal end, the step lists that the services fill, and the exit.
#pragma once

#include <cstdint>

namespace runtime {

// Error numbers that the services raise.
namespace error {
inline constexpr std::uint8_t kIllegalFunctionCall = 5;
inline constexpr std::uint8_t kOverflow = 6;
inline constexpr std::uint8_t kOutOfMemory = 7;
inline constexpr std::uint8_t kDivisionByZero = 11;
inline constexpr std::uint8_t kOutOfStringSpace = 14;
inline constexpr std::uint8_t kStringFormulaTooComplex = 16;
inline constexpr std::uint8_t kDeviceTimeout = 24;
inline constexpr std::uint8_t kDeviceFault = 25;
inline constexpr std::uint8_t kOutOfPaper = 27;
inline constexpr std::uint8_t kBadFileNameOrNumber = 52;
inline constexpr std::uint8_t kFileNotFound = 53;
inline constexpr std::uint8_t kBadFileMode = 54;
inline constexpr std::uint8_t kFileAlreadyOpen = 55;
inline constexpr std::uint8_t kDeviceIoError = 57;
inline constexpr std::uint8_t kDiskFull = 61;
inline constexpr std::uint8_t kInputPastEndOfFile = 62;
inline constexpr std::uint8_t kBadRecordNumber = 63;
inline constexpr std::uint8_t kBadFileName = 64;
inline constexpr std::uint8_t kTooManyFiles = 67;
inline constexpr std::uint8_t kDeviceUnavailable = 68;
inline constexpr std::uint8_t kPermissionDenied = 70;
inline constexpr std::uint8_t kDiskNotReady = 71;
inline constexpr std::uint8_t kDiskMediaError = 72;
inline constexpr std::uint8_t kPathFileAccessError = 75;
inline constexpr std::uint8_t kPathNotFound = 76;
}  // namespace error

// Fatal conditions: codes above the error numbers.
enum class FatalCondition : std::uint16_t {
  kStringSpaceCorrupt = 0x9000,
  kRequiresDos210 = 0x9800,
  kOutOfMemory = 0x9802,
  kDosMemoryArenaError = 0x9803,
  kFarHeapCorrupt = 0x9804,
};

[[noreturn]] void raise_error(std::uint8_t number);
// A failure that the sysop must act on: one line beside the screen for the
// sysop, the text before, the number in decimal and the text after (255
// characters at most), then the error is raised where the program called.
[[noreturn]] void stop_for_sysop(const char* before, std::uint32_t number, const char* after,
                                 std::uint8_t error_number);
[[noreturn]] void raise_fatal(FatalCondition condition);
// The normal end of the run: exit code 0.
[[noreturn]] void normal_end();

// 0 while the run goes well.
std::uint16_t current_error();

// The step lists, each run in the order of registration: the error steps
// before the report, the end-of-run list after the normal end and after a
// report, the exit steps at the exit (not after a start-up failure), and the
// steps of every exit after them.
using Step = void (*)();
enum class StepList : std::uint8_t { kError, kEndOfRun, kExit, kEveryExit };
void register_step(StepList list, Step step);

// The program's calls into services now alive, and the return address of the
// outermost one. Kept by ServiceCall alone; cleared at start-up.
struct ProgramCalls {
  std::uint8_t depth;
  const void* outermost;
};
inline ProgramCalls program_calls;

// Marks the program's call into a service. The outermost one alive is where an
// error raised inside is reported. Every service that the program calls makes
// one first thing, from the return address of its own call:
//   const ServiceCall call{__builtin_return_address(0)};
// It costs a count, so that the line loop's calls stay cheap.
class ServiceCall {
 public:
  explicit ServiceCall(const void* return_address) {
    if (program_calls.depth++ == 0) program_calls.outermost = return_address;
  }
  ~ServiceCall() { --program_calls.depth; }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;
};

// Start-up, first of all: empties the step lists, clears the error and the
// program's calls.
void run_end_start_up();

}  // namespace runtime
