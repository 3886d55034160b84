// Program start: the first values of the run's SharedState.
#include "console/console.h"
#include "control/control.h"
#include "dos/dos.h"
#include "state/shared_state.h"

// Fills SharedState for the first pass (home and drive directory, ZIP as the
// first action) and clears the whole screen in the start-up colours.
void ProgramStart() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  NormalColours();
  SharedState.DriveDir = CurrentDir(0);
  SharedState.HomeDir = SharedState.DriveDir;
  SharedState.CurrentTool = ZipTool;
  SharedState.ReturnToStart = 0;
  ClearWindow();
}
