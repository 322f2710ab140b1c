// The terminal presenter: the PC text screen in video memory drawn in the
// terminal that the process has, changed cells only. present_screen() and
// finish_presenter() (internal.h) are its drawing points.
#pragma once

#include "platform/posix/machine_control.h"

namespace platform::posix {

// At boot: the terminal to draw in, if the setup asks for one. Nothing is
// drawn before the program changes the screen.
void start_presenter(const MachineSetup& setup);
// Rows top to bottom (from 0, full width) of video memory have just moved up
// by lines, after the screen was drawn: the terminal scrolls the same rows.
void presenter_scrolled(int top, int bottom, int lines);
// The BIOS rang the bell: a BEL goes out at the next drawing.
void presenter_bell();

}  // namespace platform::posix
