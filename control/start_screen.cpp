// The start screen: the banner over the directory-browser frame, the action
// toggle (Space) and the choice of the drive (A to E, or Enter for the
// current one). Esc here ends the program at once.
#include "console/console.h"
#include "control/control.h"
#include "dos/dos.h"
#include "screens/screen_images.h"
#include "state/shared_state.h"
#include "tree/tree.h"

static const char ProductLine[] = "Brackenday - for use with PKUNZIP.EXE and PKZIP.EXE";

// Keys of the start screen and what they mean.
enum class StartKey { Ignored, Quit, Toggle, Drive };

// Draws the frame, the band, the banner texts and the drive prompt.
static void DrawStartScreen() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  DrawScreenImage(PathScreenImage, 0, PathScreenImageLength);
  SetForeground(14);
  SetBackground(1);
  MoveTo(1, 3);
  WriteText("", ScreenColumns);
  MoveTo(10, 21);
  WriteText(RightsNotice);
  MoveTo(7, 22);
  WriteText(ProductLine);
  WriteText("   ");
  WriteText(AuthorCredit);
  SetBackground(0);
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  SetForeground(14);
  MoveTo(18, 9);
  WriteText("Select Drive?? A,B,C,D,E  [return for ");
  WriteText(SharedState.DriveDir.Copy(1, 3));
  WriteText("] ");
  MoveTo(19, 8);
  WriteText(" Use space-bar to toggle current action");
}

// Rows 6 and 7: the current action in words and as its tool's name.
static void DrawActionRows() {
  MoveTo(27, 7);
  WriteText("Perform ");
  WriteText(SharedState.CurrentTool == ZipTool ? " ZIP  " : "UNZIP ");
  WriteText("functions");
  MoveTo(24, 6);
  WriteText("Current action is ");
  WriteText(SharedState.CurrentTool, 11);
  WriteText("   ");
}

// Reads one key at (29,10) and sorts it; *drive gets 0 for Enter, 1-5 for A-E.
static StartKey ReadStartKey(int* drive) {
  MoveTo(29, 10);
  unsigned char key = GetKey();
  if (key == 0) {
    GetKey();  // an extended key: its scan code is no letter of this screen
    return StartKey::Ignored;
  }
  if (key == 27) return StartKey::Quit;
  if (key == ' ') return StartKey::Toggle;
  if (key == 13) {
    *drive = 0;
    return StartKey::Drive;
  }
  if (key >= 'a' && key <= 'e') key = static_cast<unsigned char>(key - 32);
  if (key >= 'A' && key <= 'E') {
    *drive = key - 'A' + 1;
    return StartKey::Drive;
  }
  return StartKey::Ignored;
}

// Makes the chosen drive and its current directory current; false (and
// nothing changed) when the drive does not exist or cannot be read.
static bool SelectDrive(int drive) {
  MoveTo(29, 10);
  SharedState.DriveDir = CurrentDir(drive);
  SetIoChecking(false);
  ChangeDir(SharedState.DriveDir);
  int error = IoResult();
  SetIoChecking(true);
  return error == 0;
}

// Reports a failed drive choice and waits for Enter; the current drive stays.
static void ReportDriveError() {
  MoveTo(CursorColumn() - 2, CursorRow() + 1);
  WriteText("Drive Error - HIT ENTER");
  SharedState.DriveDir = CurrentDir(0);
  Str255 ignored;
  ReadLine(ignored);
}

// The per-pass fields start afresh once a drive has been chosen.
static void ResetPassFields() {
  SharedState.OptionCode = "1               ";
  SharedState.SwitchText = " ";
  SharedState.ScreenRebuilt = 0;
  SharedState.TargetName = "NONAME.ZIP";
  SharedState.SelectedCount = 0;
  SharedState.StartDir = CurrentDir(0);
  SharedState.WorkDir = "";
  SharedState.DirCount = 1;
  ResetScanCounters();
}

// Start screen: action toggle and drive choice; resets the per-pass fields.
void StartScreen() {
  for (;;) {
    DrawStartScreen();
    int drive = 0;
    StartKey key;
    do {
      DrawActionRows();
      key = ReadStartKey(&drive);
      if (key == StartKey::Quit) {
        // Home first: a fatal failure then stands under the screen the
        // user was looking at instead of under a cleared one.
        ChangeDir(SharedState.HomeDir);
        ClearWindow();
        Terminate(0);
      }
      if (key == StartKey::Toggle)
        SharedState.CurrentTool = SharedState.CurrentTool == ZipTool ? UnzipTool : ZipTool;
    } while (key != StartKey::Drive);
    if (SelectDrive(drive)) break;
    ReportDriveError();
  }
  MoveTo(29, 10);
  SetForeground(14);
  WriteText(SharedState.DriveDir.Copy(1, 3));
  WriteText("   is now current");
  int column = CursorColumn();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  MoveTo(column, 10);  // callers find the cursor after the confirmation text
  ResetPassFields();
}
