// Keeping runs and signals apart, on DOS: one program runs at a time and
// there are no signals, so the lock, the record of the replacement and the
// hold do nothing; the work file takes the database's attributes.
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"

namespace platform {
namespace {

using dos::near;
using dos::Registers;

// The attributes that DOS lets a program set on a file, less read-only.
constexpr std::uint16_t kCopiedAttributes = 0x0026;  // hidden, system, archive

}  // namespace

DosResult lock_node(const char*, const char*, std::uint16_t) {
  return {0, 0};
}

void own_work_file() {}

DosResult record_replacement() {
  return {0, 0};
}

void check_replacement() {}

void unlock_node() {}

void hold_signals() {}

void release_signals() {}

void note_run(RunNote, std::uint32_t, const std::uint8_t*, std::uint16_t) {}

void report_to_sysop(const char*) {}

void note_failed_file(const char*, std::uint16_t) {}

void report_failure(std::uint16_t, const char*) {}

DosResult copy_file_access(const char* from_path, const char* to_path) {
  Registers get;
  get.ax = 0x4300;  // INT 21h function 43h, subfunction 00h: get file attributes
  get.dx = near(from_path);
  const Registers found = dos::dos(get);
  if (found.carry) return {0, found.ax};
  Registers set;
  set.ax = 0x4301;  // INT 21h function 43h, subfunction 01h: set file attributes
  set.cx = found.cx & kCopiedAttributes;
  set.dx = near(to_path);
  const Registers out = dos::dos(set);
  if (out.carry) return {0, out.ax};
  return {0, 0};
}

}  // namespace platform
