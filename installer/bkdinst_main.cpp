// BKDINST, the installer: make the console and the DOS services ready and
// run the installation.
#include <cstdio>

#include "console/console.h"
#include "dos/dos.h"
#include "installer/installer.h"

int main() {
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "bkdinst: %s\n", message);
    return 1;
  }
  ConsoleStart();
  RunInstaller();
}
