// BKD, the front end: make the console and the DOS services ready, then run
// the main cycle until one of its exits ends the program.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "control/control.h"
#include "dos/dos.h"

int main() {
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "bkd: %s\n", message);
    return 1;
  }
  ConsoleStart();
  ProgramStart();
  RunMainCycle();
}
