// Placeholders until the command shell lands; the owner deletes this file.
#include "jobs/shell.h"
void RunShellCommandChars(const char*, std::size_t) {}
void ShellToDos() {}
