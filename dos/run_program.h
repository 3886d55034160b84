// Child programs: RunProgram on a pseudo-terminal shown on the console's
// child screen. Built apart from the rest of dos/ (bkd_dos_programs), since it
// needs the console; the tools run their children themselves.
#pragma once

#include <cstddef>

#include "base/text.h"

// Exit code of the last child that ran (128 + the signal when one ended it),
// -1 when it could not be started. Read only to tell a job that failed from
// one that finished.
extern int ChildExitCode;

// Runs the program (a DOS path, resolved ignoring case) with the command
// tail on an 80x25 pseudo-terminal in the DOS current directory and waits.
// The tail reaches it whole in BKD_COMMAND_TAIL and split at blanks outside
// double quotes into its arguments, the quotes taken away.
// Its output lands in the cell buffer at the cursor. DosStatus: 0 started,
// 2 no such program, 5 not executable, 8 could not be started.
void RunProgramChars(const char* path, std::size_t pn, const char* tail, std::size_t tn);
template <std::size_t A, std::size_t B>
void RunProgram(const Text<A>& path, const Text<B>& tail) {
  RunProgramChars(path.CStr(), path.Length(), tail.CStr(), tail.Length());
}
// Hands the keyboard and Ctrl-C to the child (and back on the second call).
void SwapInterruptVectors();
