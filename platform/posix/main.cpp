// The POSIX host starts the DOS machine and the program on it, or answers
// --help or --version, given alone, without starting it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/posix/core.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/node_check.h"
#include "platform/posix/paths.h"
#include "platform/posix/run_account.h"
#include "platform/posix/stream_text.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: tamrix [DROP_FILE]\n"
    "       tamrix --check [DROP_FILE]\n"
    "\n"
    "Keeps a BBS caller database up to date. Run once per caller in the node\n"
    "directory, Tamrix reads the caller from the DOOR.SYS drop file DROP_FILE\n"
    "(Door.sys when none is given), shows the caller record on the screen and\n"
    "puts it in place of the caller's lines in tamrix.dat, through the work file\n"
    "tamrix.tmp and the command interpreter's del and ren. The whole argument is\n"
    "one DOS path: a drop file named --help is given as ./--help.\n"
    "\n"
    "--check runs the same program but changes nothing: no work file, no lock\n"
    "file, no log line, no command run. It prints what a run would do (the record,\n"
    "the caller's lines and why, line ends, the lock file, the interpreter, the\n"
    "files' owners and modes, the log line) and exits 0 when a run would update or\n"
    "add, 3 when it would change nothing, 1 when it would fail.\n"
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
    "  TAMRIX_BACKUP       1: the database a run replaces is kept as tamrix.bak\n"
    "  TAMRIX_CHARSET      the terminal's character set in place of the locale's\n"
    "                      (cp437: the PC's own)\n"
    "  TAMRIX_DROP_NAME    the name that the lines give the drop file (the BBS's\n"
    "                      own, where DROP_FILE is a copy of it)\n"
    "  TAMRIX_KEEP         placeholder values, separated by ;, for which a record's\n"
    "                      own columns are kept\n"
    "  TAMRIX_LOCK_WAIT    seconds a run waits for another to end (60; 0 to 3600)\n"
    "  TAMRIX_LOG          the file each run appends its line to, in place of the\n"
    "                      system log (syslog); none: no line\n"
    "  TAMRIX_NEW_CALLERS  add: a caller who has no line is added at the end\n"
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

// Writes the answer to standard output (as text without control codes where
// that is a pipe or socket): 0, or 1 with a line on standard error when it
// could not be written.
int answer(std::string_view answer_text) {
  using namespace platform::posix;
  const std::string text = text_for(STDOUT_FILENO, answer_text);
  if (write_all(STDOUT_FILENO, text.data(), text.size()) == text.size()) return 0;
  platform::posix::diagnose("standard output: " + platform::posix::host_error_text(errno));
  return 1;
}

// A run that DOS could not make sense of does not start: one line, in the
// sysop's log too, exit status 1; a check reports it.
int refuse(const std::string& text, bool check) {
  if (check) return platform::posix::refuse_check(text);
  platform::posix::reset_run_account();
  platform::posix::refuse_run(text);
  platform::posix::write_run_log();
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
  setup.check = argc > 1 && std::string_view(argv[1]) == "--check";
  // The command tail holds the arguments joined by blanks: one drop-file path.
  const int first = setup.check ? 2 : 1;
  std::string drop_file;
  for (int i = first; i < argc; ++i) drop_file += (i > first ? " " : "") + std::string(argv[i]);
  std::string refusal = platform::posix::working_directory_refusal();
  if (refusal.empty()) refusal = platform::posix::drop_file_refusal(drop_file);
  if (!refusal.empty()) return refuse(refusal, setup.check);
  if (argc > first) setup.arguments.push_back(drop_file);
  setup.environment = platform::posix::dos_environment(environ, shipped_interpreter());
  // A check draws no screen.
  setup.present_on_terminal = !setup.check;
  platform::posix::boot(setup);
  platform::posix::name_the_drop_file();
  program_entry();
  platform::exit_process(0);
}
