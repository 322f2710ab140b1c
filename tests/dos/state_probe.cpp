// STATE.COM, for the DOSBox tests: appends one record of the machine's state
// to STATE.BIN in the current directory. Run before and after the program
// under test, and as its command interpreter (COMSPEC), it shows what the
// program hands over and gives back. With the tail " BREAK" it first switches
// DOS Ctrl-Break checking on (DOSBox's shell has no BREAK command).
//
// The record:
//
//   128 bytes  the PSP from 80h: the command tail
//    32 bytes  the PSP from 5Ch: the two file control blocks
//    36 bytes  the vectors of kVectors, offset and segment each
//     1 byte   DOS Ctrl-Break checking
//     6 bytes  the probe's own segment, its parent's PSP (PSP word 16h) and
//              the end of its memory (PSP word 02h)
#include <cstdint>

#include "platform/machine.h"

namespace {

constexpr char kStateName[] = "STATE.BIN";
constexpr std::uint8_t kVectors[] = {0x00, 0x04, 0x08, 0x09, 0x1C, 0x23, 0x24, 0xEF, 0xF0};
constexpr std::uint8_t kWriteOnly = 1;
constexpr std::uint8_t kFromEnd = 2;
constexpr char kBreakTail[] = "\x06 BREAK\r";

std::uint8_t record[128 + 32 + sizeof kVectors * 4 + 1 + 6];

std::uint16_t psp_word(std::uint16_t offset) {
  const std::uint8_t* psp = platform::program_segment_prefix();
  return static_cast<std::uint16_t>(psp[offset] | psp[offset + 1] << 8);
}

std::uint8_t* put_word(std::uint8_t* at, std::uint16_t value) {
  *at++ = static_cast<std::uint8_t>(value);
  *at++ = static_cast<std::uint8_t>(value >> 8);
  return at;
}

void fill_record() {
  const std::uint8_t* psp = platform::program_segment_prefix();
  std::uint8_t* at = record;
  for (std::uint16_t i = 0x80; i < 0x100; ++i) *at++ = psp[i];
  for (std::uint16_t i = 0x5C; i < 0x7C; ++i) *at++ = psp[i];
  for (const std::uint8_t number : kVectors) {
    const platform::InterruptVector vector = platform::get_vector(number);
    at = put_word(put_word(at, vector.offset), vector.segment);
  }
  *at++ = platform::ctrl_break_checking();
  at = put_word(at, platform::program_segment());
  at = put_word(at, psp_word(0x16));
  put_word(at, psp_word(0x02));
}

std::uint16_t open_state_file() {
  const platform::DosResult opened = platform::open_file(kStateName, kWriteOnly);
  if (opened.error == 0) return opened.value;
  const platform::DosResult created = platform::create_file(kStateName, 0);
  if (created.error != 0) platform::exit_process(1);
  return created.value;
}

bool tail_asks_for_break() {
  const std::uint8_t* psp = platform::program_segment_prefix();
  for (std::uint16_t i = 0; i + 1 < sizeof kBreakTail; ++i) {
    if (psp[0x80 + i] != static_cast<std::uint8_t>(kBreakTail[i])) return false;
  }
  return true;
}

}  // namespace

void program_entry() {
  if (tail_asks_for_break()) platform::set_ctrl_break_checking(1);
  fill_record();
  const std::uint16_t handle = open_state_file();
  platform::move_file_pointer(handle, kFromEnd, 0);
  if (platform::write_handle(handle, record, sizeof record).value != sizeof record) {
    platform::exit_process(1);
  }
  platform::close_handle(handle);
  platform::exit_process(0);
}
