// The screen of a running child program: its pseudo-terminal is emulated by
// libvterm at 80x25, started over what the cell buffer shows, and copied back
// into the cell buffer as it changes. Keys typed meanwhile go to the child.
// The DOS layer starts and watches the child; this module only shows it:
// ChildScreenStart, then ChildScreenStep until the child has ended or its
// terminal closed, ChildScreenDrain after an end, and ChildScreenEnd.
#pragma once

// Starts the emulation over the cell buffer for the master side of the
// child's pseudo-terminal.
void ChildScreenStart(int ptyMaster);
// Waits a little (at most 50 ms) for output or keys: takes the child's output
// into the emulation, shows it at most every 30 ms, and passes the keys typed
// to the child. Returns false once the child's side of the terminal is closed
// (or it cannot be watched any more).
bool ChildScreenStep();
// Reads what is left of the output of an ended child, for at most a second
// when something else keeps its terminal open.
void ChildScreenDrain();
// Ends the emulation: the cell buffer shows the child's last screen and the
// console cursor stands where the child left it, as on the PC.
void ChildScreenEnd();
