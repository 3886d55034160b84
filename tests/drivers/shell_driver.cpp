// Runs the command shell or a child program on the real console, for the
// scenario tests and by hand:
//   shell_driver shell               ShellToDos
//   shell_driver run WORDS...        RunShellCommand with the words joined
//   shell_driver program PATH [TAIL] RunProgram, the tail's words joined
// It first writes "BEFORE" on row 1 so that a test can see that the child
// started over the screen. Afterwards it writes what happened and waits for
// keys: q ends with exit code 0, Ctrl-C ends it as always (255).
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "dos/dos.h"
#include "dos/run_program.h"
#include "shell/shell.h"

namespace {

// The words from argv[first] on, joined with single blanks.
Text<4095> JoinedArguments(int argc, char** argv, int first) {
  Text<4095> out;
  for (int i = first; i < argc; ++i) {
    if (i > first) out.Append(" ");
    out.Append(argv[i]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "shell_driver: %s\n", message ? message : "DOS layer failed");
    return 1;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: shell_driver shell | run WORDS... | program PATH [TAIL...]\n");
    return 2;
  }
  ConsoleStart();
  SetWindow(1, 1, 80, 25);
  ClearWindow();
  WriteText("BEFORE");
  WriteLine();
  if (std::strcmp(argv[1], "shell") == 0) {
    ShellToDos();
    WriteText("SHELL ENDED IN ");
    WriteText(CurrentDir(0));
    WriteLine();
  } else if (std::strcmp(argv[1], "run") == 0) {
    RunShellCommand(JoinedArguments(argc, argv, 2));
    WriteText("RUN ENDED");
    WriteLine();
  } else if (std::strcmp(argv[1], "program") == 0 && argc >= 3) {
    HostPath program = argv[2];
    Text<4095> tail = JoinedArguments(argc, argv, 3);
    SwapInterruptVectors();
    RunProgram(program, tail);
    SwapInterruptVectors();
    WriteText("STATUS ");
    WriteNumber(DosStatus);
    WriteLine();
  }
  WriteText("PRESS Q");
  for (;;) {
    unsigned char key = GetKey();
    if (key == 'q' || key == 'Q') Terminate(0);
  }
}
