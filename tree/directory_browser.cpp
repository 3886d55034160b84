// The "Path Function" screen: the scanned tree as a list headed by the root
// line, a highlight moved with the cursor keys in a 16-row window, and G to
// go into the highlighted directory.
#include "console/console.h"
#include "dos/dos.h"
#include "screens/confirm_exit.h"
#include "screens/screen_images.h"
#include "state/shared_state.h"
#include "tree/tree.h"

namespace {

// The list window: screen columns 1-80, rows 4-19.
constexpr int WindowTop = 4;
constexpr int WindowBottom = 19;
constexpr int WindowRows = WindowBottom - WindowTop + 1;  // 16
// Lines moved by PgUp and PgDn.
constexpr int PageSteps = 14;
// A longer path is shortened on screen so that it and the chosen mark fit
// on one row; the path itself is kept whole.
constexpr int LongestShownLine = ScreenColumns - 3;

// "ROOT DIRECTORY" and 16 blanks, 30 characters.
constexpr const char* RootLine = "ROOT DIRECTORY                ";
constexpr const char* CutNotice = " Directory list full - only the first 198 directories are shown";
static_assert(MaxTreeDirectories == 198, "the notice names the capacity");

// The pause that keeps "Scanning Directories" readable on a small tree:
// every step whose bound lies above the number of lines adds its time.
struct ScanPause {
  int linesBelow;
  int milliseconds;
};
constexpr ScanPause ScanPauses[] = {{10, 500}, {25, 100}, {50, 50}};

// The extended keys of the browser: scan code, direction and line count.
struct BrowserMove {
  unsigned char scanCode;
  int direction;  // -1 up, +1 down
  int steps;
};
constexpr BrowserMove BrowserMoves[] = {
    {72, -1, 1},          // Up
    {80, +1, 1},          // Down
    {73, -1, PageSteps},  // PgUp
    {81, +1, PageSteps},  // PgDn
};

// Light grey on black, the colours of every line but the highlighted one.
void NormalLineColours() {
  SetForeground(LightGrey);
  SetBackground(Black);
}

// The text a line shows: its path, or its beginning and end around "..."
// when it is too long for the row.
TreePath ShownLine(int line) {
  const TreePath& path = SharedState.DirPaths[line];
  if (path.Length() <= static_cast<std::size_t>(LongestShownLine)) return path;
  constexpr std::size_t head = (LongestShownLine - 3) / 2;
  constexpr std::size_t tail = LongestShownLine - 3 - head;
  TreePath shown = path.Copy(1, head);
  shown.Append("...");
  shown.Append(path.Copy(path.Length() - tail + 1, tail));
  return shown;
}

// Writes line on window row row, highlighted (yellow on brown) or normal;
// the colours cover the line's characters only. Leaves the normal colours.
void WriteDirectoryLine(int line, int row, bool highlighted) {
  MoveTo(1, row);
  if (highlighted) {
    SetForeground(Yellow);
    SetBackground(Brown);
  } else {
    NormalLineColours();
  }
  WriteText(ShownLine(line));
  NormalLineColours();
}

// Moves the highlight one line down, scrolling the list up when it stands
// on row 15 and at least two lines follow it.
void BrowserDown() {
  if (SharedState.Cursor >= SharedState.DirCount) return;
  int row = CursorRow();
  int line = SharedState.Cursor;
  ++SharedState.Cursor;
  WriteDirectoryLine(line, row, false);
  if (row == WindowRows - 1 && SharedState.DirCount - line >= 2) {
    MoveTo(1, WindowRows);
    WriteLine();  // scrolls the window up by one row
    WriteDirectoryLine(line + 2, WindowRows, false);
    WriteDirectoryLine(line + 1, WindowRows - 1, true);
    MoveTo(1, WindowRows - 1);
    return;
  }
  WriteDirectoryLine(line + 1, row + 1, true);
  MoveTo(1, row + 1);
}

// Moves the highlight one line up, scrolling the list down when it stands
// on row 2 and row 1 shows a line other than the root line.
void BrowserUp() {
  if (SharedState.Cursor <= 1) {
    WriteDirectoryLine(1, 1, true);
    if (SharedState.DirCount >= 2) WriteDirectoryLine(2, 2, false);
    MoveTo(1, 1);
    return;
  }
  int row = CursorRow();
  int line = SharedState.Cursor;
  --SharedState.Cursor;
  WriteDirectoryLine(line, row, false);
  if (row == 2 && line > 2) {
    MoveTo(1, 1);
    InsertRow();  // scrolls the window down by one row
    WriteDirectoryLine(line - 1, 2, true);
    WriteDirectoryLine(line - 2, 1, false);
    MoveTo(1, 2);
    return;
  }
  WriteDirectoryLine(line - 1, row - 1, true);
  MoveTo(1, row - 1);
}

// G: marks the highlighted line as chosen, makes its directory current and
// stores its path in WorkDir.
void ChooseDirectory() {
  int line = SharedState.Cursor;
  int row = CursorRow();
  SharedState.FileTags[line] = ChosenMark;
  MoveTo(1, row);
  SetBackground(Black);
  WriteText(ShownLine(line));
  WriteText(ChosenMark, 2);
  WriteLine();
  MoveTo(1, row);
  SetBackground(Black);
  if (line == 1) SharedState.DirPaths[1] = "\\";
  ChangeDir(SharedState.DirPaths[line]);
  SharedState.WorkDir = SharedState.DirPaths[line];
}

}  // namespace

// Builds the browser's lines from the scan and draws the frame.
void PrepareDirectoryList() {
  int count = TreeScan.Length;
  for (const ScanPause& pause : ScanPauses)
    if (count + 1 < pause.linesBelow) Pause(pause.milliseconds);

  for (int k = count; k >= 1; --k) {
    TreePath line = "\\";
    line.Append(SharedState.DirPaths[k]);
    SharedState.DirPaths[k + 1] = line;
  }
  SharedState.DirPaths[1] = RootLine;
  SharedState.DirPaths[0] = "";
  SharedState.DirCount = static_cast<std::int16_t>(count + 1);

  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  DrawScreenImage(PathScreenImage, 0, PathScreenImageLength);
  SetBackground(Blue);
  MoveTo(1, 3);
  WriteText("", ScreenColumns);
  if (TreeScan.ListCut) {
    int foreground = CurrentAttribute() & 0x0F;
    SetForeground(Yellow);
    MoveTo(1, 3);
    WriteText(CutNotice);
    SetForeground(foreground);
  }
  SetBackground(Black);
}

// Opens the 16-row list window and draws the first page.
void ShowDirectoryList() {
  SetWindow(1, WindowTop, ScreenColumns, WindowBottom);
  ClearWindow();
  WriteDirectoryLine(1, 1, true);
  int last = SharedState.DirCount < WindowRows ? SharedState.DirCount : WindowRows;
  for (int line = 2; line <= last; ++line) WriteDirectoryLine(line, line, false);
  MoveTo(1, 1);
}

// The browser's key loop; returns with the chosen directory current and in
// WorkDir.
void BrowseDirectories() {
  SharedState.Cursor = 1;
  if (SharedState.DirCount == 1) {
    SharedState.DirPaths[1] = "\\";
    ChangeDir("\\");
    SharedState.WorkDir = "\\";
    return;
  }
  for (;;) {
    unsigned char key = GetKey();
    if (key != 0) {
      SetBackground(Black);
      if (key == KeyEsc) {
        ConfirmExit(SharedState.HomeDir);
      } else if (key == 'G' || key == 'g') {
        ChooseDirectory();
        return;
      }
      continue;
    }
    unsigned char scanCode = GetKey();
    for (const BrowserMove& move : BrowserMoves) {
      if (move.scanCode != scanCode) continue;
      for (int i = 0; i < move.steps; ++i) {
        if (move.direction < 0)
          BrowserUp();
        else
          BrowserDown();
      }
    }
  }
}
