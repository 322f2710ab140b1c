// The run-time error report and the line for the sysop.
#include "runtime/error_report.h"

#include <cstdint>

#include "platform/machine.h"
#include "runtime/message_table.h"

namespace runtime {
namespace {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr char kModuleName[] = "TAMRIX11";
constexpr char kHexDigits[] = "0123456789ABCDEF";

LineEndFollower line_end_follower;

void put(std::uint8_t byte) {
  platform::direct_console_output(byte);  // INT 21h function 06h
}

void put_text(const char* text) {
  put_report_text(reinterpret_cast<const std::uint8_t*>(text));
}

void put_hex(std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) put(kHexDigits[(value >> shift) & 0xF]);
}

void write_location(platform::CodeLocation location) {
  put_report_text(message_text(kInKey));
  put_report_text(message_text(kModuleKey));
  put_text(kModuleName);
  put_report_text(message_text(kAtAddressKey));
  put_hex(location.segment);
  put(':');
  put_hex(location.offset);
}

struct SysopLine {
  char text[256];
  std::uint8_t length = 0;
};

void put_character(SysopLine& line, char character) {
  if (line.length < sizeof line.text - 1) line.text[line.length++] = character;
}

void put_text(SysopLine& line, const char* text) {
  while (*text != '\0') put_character(line, *text++);
}

void put_decimal(SysopLine& line, std::uint32_t number) {
  char digits[10];
  std::uint8_t count = 0;
  do {
    const std::uint32_t tens = number / 10;
    digits[count++] = static_cast<char>('0' + (number - tens * 10));
    number = tens;
  } while (number != 0);
  while (count != 0) put_character(line, digits[--count]);
}

}  // namespace

void write_error_report(std::uint16_t code, platform::CodeLocation location) {
  put_report_line_end();
  const std::uint8_t* message = message_text(message_key(code));
  put_report_text(message);
  if (code < kStartUpFailures) write_location(location);
  put_report_line_end();
  platform::report_failure(code, reinterpret_cast<const char*>(message));
}

void put_report_text(const std::uint8_t* text) {
  while (*text != 0) put(*text++);
}

void put_report_line_end() {
  put(kCarriageReturn);
  put(kLineFeed);
  if (line_end_follower != nullptr) line_end_follower();
}

void follow_report_line_ends(LineEndFollower follower) {
  line_end_follower = follower;
}

void write_sysop_line(const char* before, std::uint32_t number, const char* after) {
  SysopLine line;
  put_text(line, before);
  put_decimal(line, number);
  put_text(line, after);
  line.text[line.length] = '\0';
  platform::report_to_sysop(line.text);
}

}  // namespace runtime
