// The main cycle: start screen, tree scan, directory browser and file screen,
// pass after pass, until one of the program's exits ends it.
#include "console/console.h"
#include "control/control.h"
#include "files/files.h"
#include "state/shared_state.h"
#include "tree/tree.h"

// Shows "Scanning Directories" in the start screen's colours and parks the
// cursor after it, light grey on black, while the scan runs.
static void ShowScanningMessage() {
  MoveTo(29, 12);
  WriteText("Scanning Directories");
  SetForeground(7);
  SetBackground(0);
  MoveTo(50, 12);
  ConsoleFlush();  // the scan of a large drive takes a while: show it now
}

// Runs pass after pass; never returns.
void RunMainCycle() {
  for (;;) {
    StartScreen();
    ShowScanningMessage();
    ScanDirectoryTree();
    PrepareDirectoryList();
    ShowDirectoryList();
    BrowseDirectories();
    DrawFileScreen();
    LoadFileList();
    DrawFirstPage();
    MoveTo(1, 1);  // window (1,1) of ListWindow, which the file screen left in force
    RunFileScreen();
    SharedState.ReturnToStart = 0;
  }
}
