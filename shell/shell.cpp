// The command shell: one command line run through the interpreter named by
// COMSPEC, and the interactive "Shell to DOS" of the option menus.
#include "shell/shell.h"

#include "console/console.h"
#include "dos/dos.h"
#include "dos/run_program.h"
#include "state/shared_state.h"

// The command last typed in ShellToDos; lives as long as the program.
Str255 ShellCommand;

namespace {

// An interpreter tail: "/C " and a whole command, never cut.
using ShellTail = Text<4100>;

// Runs the interpreter of COMSPEC with the tail; DosStatus tells whether it
// could be started.
void RunInterpreter(const ShellTail& tail) {
  HostPath comspec = GetEnvVar("COMSPEC");
  RunProgram(comspec, tail);
}

}  // namespace

void RunShellCommandChars(const char* command, std::size_t n) {
  ShellTail tail = "/C ";
  tail.Append(command, n);
  SwapInterruptVectors();
  RunInterpreter(tail);
  SwapInterruptVectors();
  if (DosStatus != 0) {
    WriteText("Could not execute COMMAND.COM");
    WriteLine();
  }
}

void ShellToDos() {
  SetWindow(1, 1, 80, 25);
  ClearWindow();
  SwapInterruptVectors();
  SharedState.WorkDir = CurrentDir(0);
  RunInterpreter("/C  ver");
  WriteText("Current Directory = ");
  WriteText(SharedState.WorkDir);
  WriteLine();
  SwapInterruptVectors();
  do {
    WriteText("Enter DOS command [return = quit Shell]: ");
    ReadLine(ShellCommand);
    if (!ShellCommand.Empty()) {
      SwapInterruptVectors();
      RunInterpreter("/C " + ShellCommand);
      SwapInterruptVectors();
      if (DosStatus != 0) {
        WriteText("Could not execute COMMAND.COM - HIT RETURN");
        Str255 ignored;
        ReadLine(ignored);
      }
    }
  } while (!ShellCommand.Empty());
  ChangeDir(SharedState.WorkDir);
}
