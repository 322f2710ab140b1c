// HANDLER.COM, for the DOSBox tests: raises the interrupts that DOSBox never
// raises itself, with the registers that DOS and the processor give, through
// the handlers' entry stubs.
//
//   HANDLER.COM STUBS     handlers of its own behind the stubs; writes what
//                         they saw and whether the registers came back to
//                         HANDLER.TXT
//   HANDLER.COM CRITICAL n  the run-time start-up, then INT 24h with case n
//                         of kCriticalCases: the run ends with its report
#include <cstdint>

#include "platform/dos/interrupt.h"
#include "platform/machine.h"
#include "runtime/start_up.h"

namespace {

// A device driver's header: the attribute word at offset 4.
struct DeviceHeader {
  std::uint16_t next[2];
  std::uint16_t attributes;
};

struct CriticalCase {
  std::uint16_t ax;  // AH: the error's kind; AL: the drive
  std::uint16_t di;  // the error code
  std::uint16_t attributes;
};

// Drive not ready on C:, device not ready on a character device, and a
// write-protected disk (which makes the handler reset the disks).
constexpr CriticalCase kCriticalCases[] = {
    {0x0002, 0x0002, 0x0000}, {0x8000, 0x0002, 0x8000}, {0x0102, 0x0000, 0x0000}};

}  // namespace

extern "C" {
// What probe_interrupt sets before the interrupt, then the registers after
// it: AX, BX, CX, DX, SI, DI, BP, DS, ES.
std::uint16_t probe_before[9];
std::uint16_t probe_after[9];
void probe_int24();
void probe_int04();
}

// Loads the registers from probe_before, raises the interrupt, stores them
// to probe_after, and gives the compiled code its registers back.
asm(R"(
  .macro probe_interrupt number
  .section .text.probe_int\number,"ax",@progbits
  .globl probe_int\number
probe_int\number:
  pushal
  push %ds
  push %es
  movw probe_before + 2, %bx
  movw probe_before + 4, %cx
  movw probe_before + 6, %dx
  movw probe_before + 8, %si
  movw probe_before + 10, %di
  movw probe_before + 12, %bp
  movw probe_before + 16, %ax
  movw %ax, %es
  movw probe_before, %ax
  int $0x\number
  movw %ax, %cs:probe_after
  movw %bx, %cs:probe_after + 2
  movw %cx, %cs:probe_after + 4
  movw %dx, %cs:probe_after + 6
  movw %si, %cs:probe_after + 8
  movw %di, %cs:probe_after + 10
  movw %bp, %cs:probe_after + 12
  movw %ds, %cs:probe_after + 14
  movw %es, %cs:probe_after + 16
  pop %es
  pop %ds
  popal
  retl
  .previous
  .endm
  probe_interrupt 24
  probe_interrupt 04
)");

namespace {

constexpr char kResultName[] = "HANDLER.TXT";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t kFail = 3;

DeviceHeader device;
platform::CriticalError seen;
bool overflow_called;
std::uint16_t result_handle;
platform::InterruptVector saved_divide_vector;

void put_text(const char* text) {
  std::uint16_t length = 0;
  while (text[length] != '\0') ++length;
  platform::write_handle(result_handle, text, length);
}

void put_hex(std::uint16_t value, int digits) {
  char text[5] = {};
  for (int i = 0; i < digits; ++i) text[i] = kHexDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
  put_text(text);
}

std::uint8_t record_critical_error(const platform::CriticalError& error) {
  seen = error;
  return kFail;
}

void record_overflow() {
  overflow_called = true;
}

[[noreturn]] void end_at_divide_error() {
  platform::set_vector(platform::kDivideErrorVector, saved_divide_vector);
  put_text("divide called\r\n");
  platform::close_handle(result_handle);
  platform::exit_process(0);
}

// The registers a probe sets: distinct values, BP:SI on the device header.
void set_probe_registers(std::uint16_t ax, std::uint16_t di) {
  const std::uint16_t segment = platform::dos::code_segment();
  const std::uint16_t values[9] = {ax, 0x1111,  0x2222,  0x3333, platform::dos::near(&device),
                                   di, segment, segment, segment};
  for (int i = 0; i < 9; ++i) probe_before[i] = values[i];
}

// Every register as before, but AL when the action is expected there.
bool registers_kept(bool but_al) {
  for (int i = 0; i < 9; ++i) {
    const std::uint16_t mask = i == 0 && but_al ? 0xFF00 : 0xFFFF;
    if ((probe_after[i] & mask) != (probe_before[i] & mask)) return false;
  }
  return true;
}

void probe_critical_stub() {
  platform::set_vector(platform::kCriticalErrorVector, platform::vector_of(record_critical_error));
  device.attributes = 0x8000;
  set_probe_registers(0x1A02, 0x0002);
  probe_int24();
  put_text("critical AH=");
  put_hex(seen.ah, 2);
  put_text(" AL=");
  put_hex(seen.drive, 2);
  put_text(" DI=");
  put_hex(seen.code, 4);
  put_text(" attributes=");
  put_hex(seen.device_attributes, 4);
  put_text("\r\ncritical action AL=");
  put_hex(probe_after[0] & 0xFF, 2);
  put_text(registers_kept(true) ? " registers kept\r\n" : " registers changed\r\n");
}

void probe_overflow_stub() {
  platform::set_vector(platform::kOverflowVector, platform::vector_of(record_overflow));
  set_probe_registers(0x4444, 0x5555);
  probe_int04();
  put_text(overflow_called ? "overflow called" : "overflow not called");
  put_text(registers_kept(false) ? " registers kept\r\n" : " registers changed\r\n");
}

// A real division by zero: the processor raises INT 00h.
void divide_by_zero() {
  saved_divide_vector = platform::get_vector(platform::kDivideErrorVector);
  platform::set_vector(platform::kDivideErrorVector, platform::vector_of(end_at_divide_error));
  std::uint16_t dividend = 1;
  std::uint16_t remainder = 0;
  const std::uint16_t divisor = 0;
  asm volatile("divw %[divisor]" : "+a"(dividend), "+d"(remainder) : [divisor] "r"(divisor));
}

// The saved vectors go back before the probe ends.
void probe_stubs() {
  const platform::InterruptVector saved[2] = {platform::get_vector(platform::kCriticalErrorVector),
                                              platform::get_vector(platform::kOverflowVector)};
  result_handle = platform::create_file(kResultName, 0).value;
  probe_critical_stub();
  probe_overflow_stub();
  platform::set_vector(platform::kCriticalErrorVector, saved[0]);
  platform::set_vector(platform::kOverflowVector, saved[1]);
  divide_by_zero();
  platform::set_vector(platform::kDivideErrorVector, saved_divide_vector);
  put_text("divide not called\r\n");
  platform::close_handle(result_handle);
}

// The tail: " STUBS", or " CRITICAL " and the case's digit.
const std::uint8_t* tail() {
  return platform::program_segment_prefix() + platform::kPspTailOffset;
}

}  // namespace

void program_entry() {
  const std::uint8_t* text = tail();
  if (text[1] == 'S') {
    probe_stubs();
    platform::exit_process(0);
  }
  const CriticalCase& critical = kCriticalCases[text[10] - '0'];
  runtime::start_up();
  device.attributes = critical.attributes;
  set_probe_registers(critical.ax, critical.di);
  probe_int24();
  platform::exit_process(1);
}
