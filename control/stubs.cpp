// Placeholders until program control lands; the owner deletes this file.
#include "control/control.h"
#include "dos/dos.h"
void ProgramStart() {}
void RunMainCycle() { Terminate(0); }
void StartScreen() {}
void ConfirmExit() {}
