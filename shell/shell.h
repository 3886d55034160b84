// The command shell: one command line through COMSPEC, and the interactive
// "Shell to DOS".
#pragma once

#include "base/text.h"

// Runs "/C " + command through the interpreter named by COMSPEC.
void RunShellCommandChars(const char* command, std::size_t n);
template <std::size_t C>
void RunShellCommand(const Text<C>& command) {
  RunShellCommandChars(command.CStr(), command.Length());
}
void ShellToDos();
