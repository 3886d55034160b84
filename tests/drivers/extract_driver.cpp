// Runs the Extract Files step of an UNZIP job on its own, as the job runner
// calls it: extract_driver TOOLDIR SWITCH ARCHIVE [ARCHIVE...] calls
// ExtractArchive once per archive in the current directory. After each
// return it clears the screen, shows "EXTRACT RETURNED n" on row 1 and waits
// for a key, so that a test can look at files.$$$ in between. When
// EXTRACT_DRIVER_EXIT_LOG names a host file, the DOS current directory at
// the program's end is written there.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "dos/dos.h"
#include "extract/extract.h"

namespace {

void RecordExitDirectory() {
  const char* log = std::getenv("EXTRACT_DRIVER_EXIT_LOG");
  if (!log || !*log) return;
  std::FILE* f = std::fopen(log, "wb");
  if (!f) return;
  std::fputs(CurrentDir(0).CStr(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: extract_driver TOOLDIR SWITCH ARCHIVE...\n");
    return 2;
  }
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "extract_driver: %s\n", message);
    return 1;
  }
  std::atexit(RecordExitDirectory);
  ConsoleStart();
  HostPath workDir = CurrentDir(0);
  for (int a = 3; a < argc; ++a) {
    ChangeDir(workDir);
    ExtractArchive(HostPath(argv[1]), Str255(argv[2]), HostPath(argv[a]));
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    WriteText("EXTRACT RETURNED ");
    WriteNumber(a - 2);
    GetKey();
  }
  Terminate(0);
}
