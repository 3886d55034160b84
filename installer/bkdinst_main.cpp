// BKDINST, the installer: make the console and the DOS services ready and
// run the installation.
#include <cstdio>

#include "base/standard_options.h"
#include "console/console.h"
#include "dos/dos.h"
#include "installer/installer.h"

namespace {

constexpr char BkdinstHelp[] =
    "Usage: bkdinst\n"
    "The Brackenday installer: checks that PKZIP.EXE and PKUNZIP.EXE lie in the\n"
    "directory it is started in, reports the search path (PATH) and writes\n"
    "zip.bat and path.cfg there.\n"
    "\n"
    "Takes no arguments.\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "See bkdinst(1).\n";

}  // namespace

int main(int argc, char** argv) {
  TakeStandardOptions(argc, argv, "bkdinst", BkdinstHelp, ArgumentRule::None);
  const char* message = nullptr;
  // Comes before ConsoleStart, so a failed start is reported as plain text on stderr and exits
  // with 1 before the console is touched.
  if (!DosStart(&message)) {
    std::fprintf(stderr, "bkdinst: %s\n", message);
    return 1;
  }
  ConsoleStart();
  // Declared noreturn: it ends through Terminate(0), also when a tool is missing, so code placed
  // after this call would not run.
  RunInstaller();
}
