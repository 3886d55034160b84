// The screen of a running child program: its pseudo-terminal is emulated by
// libvterm at 80x25, started over what the cell buffer shows, and copied back
// into the cell buffer as it changes. Keys typed meanwhile go to the child.
#pragma once

// Shows the child's terminal (the master side of its pseudo-terminal) in the
// cell buffer and hands it the keyboard until the child has ended and its
// output is drained; reaps the child. Afterwards the console cursor stands
// where the child left it, as on the PC. Returns the child's wait status.
int RunChildScreen(int ptyMaster, int childPid);
