// The POSIX host starts the DOS machine and the program on it, or answers
// --help or --version, given alone, without starting it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/machine_control.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: tamrix [DROP_FILE]\n"
    "\n"
    "Keeps a BBS caller database up to date. Run once per caller in the node\n"
    "directory, Tamrix reads the caller from the DOOR.SYS drop file DROP_FILE\n"
    "(Door.sys when none is given), shows the caller record on the screen and\n"
    "puts it in place of the caller's lines in tamrix.dat, through the work file\n"
    "tamrix.tmp and the command interpreter's del and ren. The whole argument is\n"
    "one DOS path: a drop file named --help is given as ./--help.\n"
    "\n"
    "Files, in the current directory:\n"
    "  Door.sys            the drop file when none is given; lines end in CR LF\n"
    "  tamrix.dat          the caller database, one caller a line\n"
    "  tamrix.tmp          the work file: the new database before its rename\n"
    "  tamrix.lck          the lock file that keeps runs apart; never remove it\n"
    "\n"
    "Environment:\n"
    "  COMSPEC             the command interpreter for del and ren (without it,\n"
    "                      the one shipped with Tamrix: see --version)\n"
    "  TERM                the terminal the screen is drawn on\n"
    "  LANG, LC_*          the terminal's character set\n"
    "  TAMRIX_CHARSET      the terminal's character set in place of the locale's\n"
    "                      (cp437: the PC's own)\n"
    "  TAMRIX_LOCK_WAIT    seconds a run waits for another to end (60; 0 to 3600)\n"
    "  TAMRIX_PROMPT_WAIT  seconds the prompt after an error waits for a key\n"
    "\n"
    "The manual: man tamrix; tamrix-door(1) runs Tamrix as a door on a drop file\n"
    "with LF line ends.\n";

std::string shipped_interpreter() {
  return platform::posix::shipped_interpreter(TAMRIX_RELATIVE_COMMAND, TAMRIX_INSTALLED_COMMAND);
}

std::string version_text() {
  std::string text = "tamrix " TAMRIX_VERSION "\ncommand interpreter: ";
  if (const char* comspec = std::getenv("COMSPEC")) {
    text += std::string(comspec) + ", named by COMSPEC (the shipped one: " + shipped_interpreter() +
            ")\n";
  } else {
    text += shipped_interpreter() + "\n";
  }
  return text;
}

// Writes the answer to standard output: 0, or 1 with a line on standard error
// when it could not be written.
int answer(std::string_view text) {
  if (platform::posix::write_all(STDOUT_FILENO, text.data(), text.size()) == text.size()) return 0;
  platform::posix::diagnose("standard output: " + platform::posix::host_error_text(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--help") return answer(kHelp);
    if (option == "--version") return answer(version_text());
  }
  platform::posix::MachineSetup setup;
  for (int i = 1; i < argc; ++i) setup.arguments.emplace_back(argv[i]);
  setup.environment = platform::posix::dos_environment(environ, shipped_interpreter());
  setup.present_on_terminal = true;
  platform::posix::boot(setup);
  program_entry();
  platform::exit_process(0);
}
