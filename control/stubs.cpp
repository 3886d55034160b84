// Placeholder until the start screen lands; the owner deletes this file.
#include "control/control.h"
#include "dos/dos.h"
void StartScreen() { Terminate(0); }
