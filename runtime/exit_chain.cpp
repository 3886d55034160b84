// The exit chain: a fixed table of procedures run on every way out.
#include <csignal>

#include "runtime/runtime.h"

namespace {

constexpr int MaxExitProcs = 8;

ExitProc ExitProcs[MaxExitProcs];
volatile std::sig_atomic_t ExitProcCount = 0;

}  // namespace

void AddExitProc(ExitProc proc) {
  for (int i = 0; i < ExitProcCount; ++i)
    if (ExitProcs[i] == proc) return;
  if (ExitProcCount >= MaxExitProcs) return;
  ExitProcs[ExitProcCount] = proc;
  ExitProcCount = ExitProcCount + 1;
}

void RunExitProcs() {
  // Taken off the chain before it runs, so that a way out taken meanwhile
  // (a signal) does not run it again.
  while (ExitProcCount > 0) {
    ExitProcCount = ExitProcCount - 1;
    ExitProcs[ExitProcCount]();
  }
}
