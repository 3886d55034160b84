// BKD, the front end: make the console and the DOS services ready, then run
// the main cycle until one of its exits ends the program.
#include <cstdio>
#include <cstdlib>

#include "base/standard_options.h"
#include "console/console.h"
#include "control/control.h"
#include "dos/dos.h"

namespace {

constexpr char BkdHelp[] =
    "Usage: bkd\n"
    "Brackenday, the full-screen front end for PKZIP.EXE and PKUNZIP.EXE.\n"
    "\n"
    "Takes no arguments. It runs the tools from the directory it is started in\n"
    "and writes the default archive NONAME.ZIP there; the installed command bkd\n"
    "starts it in a directory of your own with links to the installed tools.\n"
    "\n"
    "Environment: BKD_DRIVES maps DOS drives onto directories (default\n"
    "C=$HOME,D=/); the start directory must lie on a mapped drive.\n"
    "BKD_COLOURS=ansi keeps the terminal's own colours. COMSPEC names the\n"
    "command interpreter.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See bkd(1) for the keys of every screen.\n";

}  // namespace

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "bkd", BkdHelp, ArgumentRule::None);
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "bkd: %s\n", message);
    return 1;
  }
  ConsoleStart();
  ProgramStart();
  RunMainCycle();
}
