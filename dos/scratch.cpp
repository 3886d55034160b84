// The scratch files of a running job, removed if the program ends before the
// job has cleaned up after itself (RemoveScratchFiles is on the exit chain).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "dos/dos.h"

namespace {

constexpr int MaxScratchFiles = 4;
constexpr std::size_t ScratchPathSize = 4096;

char ScratchPaths[MaxScratchFiles][ScratchPathSize];
volatile int ScratchCount = 0;

}  // namespace

// Remembers the host path of a scratch file the job is about to create.
void MarkScratchFile(const char* dosName) {
  if (ScratchCount >= MaxScratchFiles) return;
  AddExitProc(RemoveScratchFiles);
  char host[ScratchPathSize];
  if (!DosToHostPath(dosName, std::strlen(dosName), host, sizeof host)) return;
  for (int i = 0; i < ScratchCount; ++i)
    if (std::strcmp(ScratchPaths[i], host) == 0) return;
  std::memcpy(ScratchPaths[ScratchCount], host, sizeof host);
  ScratchCount = ScratchCount + 1;
}

// The job has cleaned up: nothing to remove any more.
void ForgetScratchFiles() {
  ScratchCount = 0;
}

// Removes every marked file (lstat and unlink only, so a signal handler may
// call it). Only a regular file is ours: a link or FIFO planted under the
// name is left for the user to find.
void RemoveScratchFiles() {
  int n = ScratchCount;
  ScratchCount = 0;
  struct stat st;
  for (int i = 0; i < n; ++i)
    if (lstat(ScratchPaths[i], &st) == 0 && S_ISREG(st.st_mode)) unlink(ScratchPaths[i]);
}
