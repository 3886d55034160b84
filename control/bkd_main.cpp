// BKD, the front end: make the console and the DOS services ready, then run
// the main cycle until one of its exits ends the program.
#include <cstdio>
#include <cstdlib>

#include "base/standard_options.h"
#include "console/console.h"
#include "control/control.h"
#include "dos/dos.h"

namespace {

// Hands the command line and this help text to the option parser first, then starts the DOS
// services, the console and the program state in that order, and enters a cycle that does not come
// back. Control leaves through a failed DosStart here or through an exit inside the cycle, such as
// Esc on the start screen.
constexpr char BkdHelp[] =
    "Usage: bkd\n"
    "Brackenday, the full-screen front end for PKZIP.EXE and PKUNZIP.EXE.\n"
    "\n"
    "Takes no arguments. It runs the tools from the directory it is started in\n"
    "and writes the default archive NONAME.ZIP there.\n"
    "\n"
    "The installed command bkd starts it in ~/Brackenday, a directory of your\n"
    "own that holds links to the installed tools: NONAME.ZIP and extractions\n"
    "land there by default (C:\\Brackenday with the default drive map). Where\n"
    "your own BKD_DRIVES maps no drive that holds ~/Brackenday, the command maps\n"
    "the first free letter (C, D, E, ...) onto it. It puts ~/Brackenday on the\n"
    "PATH too, so that PKZIP and PKUNZIP run by name in Shell to DOS.\n"
    "\n"
    "Environment: BKD_DRIVES maps DOS drives onto directories (default\n"
    "C=$HOME,D=/); the start directory must lie on a mapped drive.\n"
    "BKD_COLOURS=ansi keeps the terminal's own colours. COMSPEC names the\n"
    "command interpreter.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See bkd(1) for the keys of every screen.\n";

}  // namespace

// The only return is the 1 after a failed DosStart; RunMainCycle is [[noreturn]], so cleanup
// placed after it would not run.
int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "bkd", BkdHelp, ArgumentRule::None);
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "bkd: %s\n", message);
    return 1;
  }
  // Must follow the DosStart check, so that its error goes to stderr before the console starts,
  // and precede ProgramStart, which sets the window and clears it.
  ConsoleStart();
  ProgramStart();
  RunMainCycle();
}
