// Program start: the one SharedState record of the run and its first values.
#include "console/console.h"
#include "control/control.h"
#include "control/shared_state.h"
#include "dos/dos.h"

SharedStateRecord SharedState;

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
