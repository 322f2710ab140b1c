// The run-time error report, written byte by byte through DOS's direct
// console output, and the line for the sysop beside the screen.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace runtime {

// From this code on an error is a start-up failure: the report names no
// location and the exit steps are skipped.
inline constexpr std::uint16_t kStartUpFailures = 0x9800;

// CR LF, the message of the code, below the start-up failures " in module
// TAMRIX11 at address ssss:oooo", CR LF; then the host hears of the failure.
void write_error_report(std::uint16_t code, platform::CodeLocation location);

// DOS function 06h, one byte a call: a text up to its zero byte, and CR LF
// (then the follower below). The return prompt is written the same way.
void put_report_text(const std::uint8_t* text);
void put_report_line_end();

// Run after each CR LF written here, so that the print position of the
// console follows to the start of the next line. Set by the console at its
// start-up.
using LineEndFollower = void (*)();
void follow_report_line_ends(LineEndFollower follower);

// Hands the host the line for the sysop: the text before, the number in
// decimal and the text after, 255 characters at most.
void write_sysop_line(const char* before, std::uint32_t number, const char* after);

}  // namespace runtime
