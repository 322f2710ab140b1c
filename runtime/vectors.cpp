// The handlers of interrupts 00h, 04h and 24h, the vectors they replace, the
// keyboard and timer vectors, and the DOS Ctrl-Break setting.
#include "runtime/vectors.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/dos_version.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

// The DOS critical-error codes that the handler tells apart.
constexpr std::uint8_t kWriteProtected = 0x00;
constexpr std::uint8_t kUnknownUnit = 0x01;
constexpr std::uint8_t kNotReady = 0x02;
constexpr std::uint8_t kUnknownMedium = 0x07;
constexpr std::uint8_t kPrinterOutOfPaper = 0x09;
constexpr std::uint8_t kWriteFault = 0x0A;
constexpr std::uint8_t kIgnore = 0;

// The vectors of the program's own handlers, and those of the keyboard and
// the timer that are exchanged around a child program, in this order.
constexpr std::uint8_t kFaultVectors[] = {platform::kDivideErrorVector, platform::kOverflowVector,
                                          platform::kCriticalErrorVector};
constexpr std::uint8_t kDivideError = 0;
constexpr std::uint8_t kClockVectors[] = {platform::kKeyboardVector, platform::kTimerVector,
                                          platform::kTimerTickVector};
constexpr std::uint8_t kKeyboard = 0;
constexpr std::uint8_t kTimerTick = 2;
constexpr std::uint8_t kSpareVectors[] = {platform::kSpareKeyboardVector,
                                          platform::kSpareTimerVector};

struct VectorState {
  bool critical_error_active;
  bool handlers_installed;
  std::uint8_t user_ctrl_break;
  platform::InterruptVector own_vectors[3];    // the handlers, as kFaultVectors
  platform::InterruptVector saved_vectors[3];  // to restore, as kFaultVectors
  // As kClockVectors: those of the system, restored at the end, and those in
  // force when a child program was started.
  platform::InterruptVector system_clock_vectors[3];
  platform::InterruptVector program_clock_vectors[3];
  platform::InterruptVector spare_vectors[2];  // as found at start-up
};

VectorState state;

// --- Vectors and the Ctrl-Break setting ------------------------------------------

platform::InterruptVector vector_in_force(std::uint8_t number) {
  return platform::get_vector(number);  // INT 21h function 35h
}

void install_vector(std::uint8_t number, platform::InterruptVector value) {
  platform::set_vector(number, value);  // INT 21h function 25h
}

void install_fault_handler(std::uint8_t index) {
  install_vector(kFaultVectors[index], state.own_vectors[index]);
}

void save_fault_vector(std::uint8_t index) {
  state.saved_vectors[index] = vector_in_force(kFaultVectors[index]);
}

// Exit step, and at every exit: interrupts 00h, 04h and 24h no longer point
// into the program.
void restore_fault_vectors() {
  if (!state.handlers_installed) return;
  for (std::uint8_t i = 0; i < 3; ++i) install_vector(kFaultVectors[i], state.saved_vectors[i]);
  state.handlers_installed = false;
}

// Exit step: the keyboard, timer-tick and spare vectors as the system has
// them, the timer masked while they change.
void restore_clock_vectors() {
  platform::mask_timer_interrupt(true);
  install_vector(kClockVectors[kKeyboard], state.system_clock_vectors[kKeyboard]);
  install_vector(kClockVectors[kTimerTick], state.system_clock_vectors[kTimerTick]);
  for (std::uint8_t i = 0; i < 2; ++i) install_vector(kSpareVectors[i], state.spare_vectors[i]);
  platform::mask_timer_interrupt(false);
}

// Exit step.
void restore_ctrl_break() {
  platform::set_ctrl_break_checking(state.user_ctrl_break);  // INT 21h function 3301h
}

// --- The handlers ------------------------------------------------------------------

[[noreturn]] void divide_error_handler() {
  raise_error(error::kDivisionByZero);
}

[[noreturn]] void overflow_handler() {
  raise_error(error::kOverflow);
}

bool is_sharing_failure() {
  if (!dos_has_extended_errors()) return false;
  const std::uint16_t code = platform::extended_error().code;  // INT 21h function 59h
  return code == platform::kDosSharingViolation || code == platform::kDosLockViolation;
}

// DOS marks a character device with bit 7 of AH; a block device's driver
// (bit 15 of its attribute word clear) with that bit set means a damaged
// file allocation table, which is a drive error too.
bool is_drive_error(const platform::CriticalError& error) {
  return (error.ah & 0x80) == 0 || (error.device_attributes & 0x8000) == 0;
}

std::uint8_t critical_error_number(const platform::CriticalError& error, bool sharing) {
  const std::uint8_t code = error.code & 0xFF;
  if (sharing || code == kWriteProtected) return error::kPermissionDenied;
  if (code == kUnknownUnit) return error::kDeviceUnavailable;
  if (code == kPrinterOutOfPaper) return error::kOutOfPaper;
  if (code == kWriteFault) return error::kDeviceFault;
  const bool drive = is_drive_error(error);
  if (drive && code == kNotReady) return error::kDiskNotReady;
  if (drive && code == kUnknownMedium) return error::kDiskMediaError;
  if (!drive && code == kNotReady) return error::kDeviceTimeout;
  return error::kDeviceIoError;
}

// INT 24h. Never returns to DOS: the call that met the error is abandoned and
// the error raised in the service that made it, whose error step releases a
// file that was being opened or closed. A critical error during the handler's
// own DOS calls is ignored.
std::uint8_t critical_error_handler(const platform::CriticalError& error) {
  if (state.critical_error_active) return kIgnore;
  state.critical_error_active = true;
  if ((error.code & 0xFF) == kWriteProtected) platform::reset_disks();  // INT 21h function 0Dh
  const bool sharing = is_sharing_failure();
  platform::dos_version();  // INT 21h function 30h: leaves DOS's critical-error state
  state.critical_error_active = false;
  raise_error(critical_error_number(error, sharing));
}

}  // namespace

void install_handlers() {
  state = VectorState{};
  state.own_vectors[0] = platform::vector_of(divide_error_handler);
  state.own_vectors[1] = platform::vector_of(overflow_handler);
  state.own_vectors[2] = platform::vector_of(critical_error_handler);
  for (std::uint8_t i = 0; i < 3; ++i) {
    save_fault_vector(i);
    install_fault_handler(i);
    state.system_clock_vectors[i] = vector_in_force(kClockVectors[i]);
  }
  for (std::uint8_t i = 0; i < 2; ++i) state.spare_vectors[i] = vector_in_force(kSpareVectors[i]);
  state.handlers_installed = true;
  register_step(StepList::kEveryExit, restore_fault_vectors);
}

void vectors_start_up() {
  register_step(StepList::kExit, restore_clock_vectors);
  register_step(StepList::kExit, restore_ctrl_break);
  register_step(StepList::kExit, restore_fault_vectors);
}

void switch_off_ctrl_break() {
  state.user_ctrl_break = platform::ctrl_break_checking();  // INT 21h function 3300h
  platform::set_ctrl_break_checking(0);
}

void give_back_handlers() {
  restore_ctrl_break();
  restore_fault_vectors();
  for (std::uint8_t i = 0; i < 3; ++i) {
    state.program_clock_vectors[i] = vector_in_force(kClockVectors[i]);
    install_vector(kClockVectors[i], state.system_clock_vectors[i]);
  }
}

void take_back_clock_vectors() {
  save_fault_vector(kDivideError);
  install_fault_handler(kDivideError);
  for (std::uint8_t i = 0; i < 3; ++i) {
    state.system_clock_vectors[i] = vector_in_force(kClockVectors[i]);
    install_vector(kClockVectors[i], state.program_clock_vectors[i]);
  }
}

void take_back_handlers() {
  for (std::uint8_t i = kDivideError + 1; i < 3; ++i) {
    save_fault_vector(i);
    install_fault_handler(i);
  }
  state.handlers_installed = true;
  switch_off_ctrl_break();
}

}  // namespace runtime
