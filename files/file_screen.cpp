// The "File Function" screen: the files of WorkDir in a 15-row list window,
// a highlight moved with the cursor keys, tagging with Space, S and U, the
// option menus on F9 and F10, Begin on B, Q back to the start screen and Esc
// to leave the program. Whenever the screen waits for a key the cursor
// stands in column 1 of the highlighted row; the moves find the row there.
#include "console/console.h"
#include "dos/dos.h"
#include "files/files.h"
#include "jobs/jobs.h"
#include "screens/confirm_exit.h"
#include "screens/screen_images.h"
#include "state/shared_state.h"

namespace {

constexpr unsigned char KeyQuit = 'Q';

// ListWindow: screen columns 1-80, rows 4-18.
constexpr int ListTop = 4;
constexpr int ListBottom = 18;
constexpr int ListRows = ListBottom - ListTop + 1;  // 15
constexpr int PageUpSteps = 13;
constexpr int PageDownSteps = 14;

// A name is shown right-aligned in 15 columns; a longer one as its first 14
// characters and a '~'.
constexpr std::size_t NameColumns = 15;

constexpr const char* HelpText =
    " Spacebar = (un)Select \xC4 S = Select all \xC4 U = Unselect all \xC4 B = Begin";
constexpr const char* ZipActionWord = "  ZIPPING  ";
constexpr const char* UnzipActionWord = " UNZIPPING";
constexpr const char* NoFilesMessage = "NO FILES FOUND - HIT RETURN ";
constexpr const char* TagColumnTagged = " \x10";
constexpr const char* TagColumnUntagged = "  ";
constexpr const char* CutNotice = "Only the first 200 files of this directory are listed";
static_assert(MaxFiles == 200, "the notice names the capacity");

// Light grey on black, the colours of every row but the highlighted one.
void NormalListColours() {
  SetForeground(LightGrey);
  SetBackground(Black);
}

// Yellow on brown, the highlighted row.
void HighlightColours() {
  SetForeground(Yellow);
  SetBackground(Brown);
}

// The name an entry shows: the whole name when it fits its 15 columns.
HostName ShownName(int entry) {
  const TreePath& name = SharedState.FileNames[entry];
  if (name.Length() <= NameColumns) return HostName(name);
  HostName shown = name.Copy(1, NameColumns - 1);
  shown.Append("~");
  return shown;
}

// Writes an entry's 29-character row at the cursor in the colours in force:
// the tag in 2 columns, two blanks, the name in 15, the size in 10.
void WriteEntry(int entry) {
  WriteText(SharedState.FileTags[entry], 2);
  WriteText("  ");
  WriteText(ShownName(entry), static_cast<int>(NameColumns));
  WriteFieldNumber(SharedState.FileSizes[entry], 10);
}

// Writes an entry on window row row, highlighted or normal, and leaves the
// normal colours in force.
void WriteEntryAt(int entry, int row, bool highlighted) {
  MoveTo(1, row);
  if (highlighted)
    HighlightColours();
  else
    NormalListColours();
  WriteEntry(entry);
  NormalListColours();
}

// "DIR = " and the directory at screen (1,3); a path too long for the row
// shows its beginning and end around "...".
template <std::size_t C>
void WriteDirLine(const Text<C>& directory) {
  HostPath line = "DIR = ";
  line.Append(directory);
  if (line.Length() > static_cast<std::size_t>(ScreenColumns)) {
    constexpr std::size_t head = 20;
    constexpr std::size_t tail = ScreenColumns - head - 3;
    HostPath shown = line.Copy(1, head);
    shown.Append("...");
    shown.Append(line.Copy(line.Length() - tail + 1, tail));
    line = shown;
  }
  MoveTo(1, 3);
  WriteText(line);
}

// The free bytes of the current drive at screen (63,20), in 9 columns and a
// blank, in the colours in force.
void WriteFreeSpace() {
  MoveTo(63, 20);
  WriteNumber(DiskFreeBytes(0), 9);
  WriteText(" ");
}

// Row 25: the list holds only the first MaxFiles files of the directory.
// Leaves ListWindow and the normal colours in force.
void ShowListCutNotice() {
  if (!FileListCut) return;
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  SetForeground(Yellow);
  SetBackground(Black);
  MoveTo(3, 25);
  WriteText(CutNotice);
  NormalListColours();
  SelectListWindow();
}

// The first page: entries 1 to 15 on rows 1 to 15, entry 1 highlighted.
void WriteFirstPage() {
  int last = SharedState.FileCount - 1 < ListRows ? SharedState.FileCount - 1 : ListRows;
  for (int entry = 1; entry <= last; ++entry) WriteEntryAt(entry, entry, entry == 1);
  SharedState.Cursor = 1;
  MoveTo(1, 1);
}

// The empty directory: says so, waits for Enter and sends the user back to
// the start screen in StartDir.
void ReportNoFiles() {
  WriteText(NoFilesMessage);
  Str255 ignored;
  ReadLine(ignored);
  ChangeDir(SharedState.StartDir);
  SharedState.ReturnToStart = 1;
}

// Moves the highlight one entry up; the list scrolls down when the highlight
// would reach row 1 on an entry other than entry 1.
void MoveHighlightUp() {
  if (SharedState.FileCount == 2) return;
  int row = CursorRow();
  if (SharedState.Cursor > 1) --SharedState.Cursor;
  int entry = SharedState.Cursor;
  if (entry == 1) {
    WriteEntryAt(1, 1, true);
    WriteEntryAt(2, 2, false);
    MoveTo(1, 1);
    return;
  }
  WriteEntryAt(entry, row - 1, true);
  WriteEntryAt(entry + 1, row, false);
  MoveTo(1, row - 1);
  if (row - 1 == 1) {
    InsertRow();  // the rows move down; the highlight is now on row 2
    WriteEntryAt(entry - 1, 1, false);
    MoveTo(1, 2);
  }
}

// Moves the highlight one entry down; the list scrolls up so that the next
// entry stays visible below the highlight until the last one.
void MoveHighlightDown() {
  if (SharedState.FileCount == 2) return;
  if (SharedState.Cursor >= SharedState.FileCount - 1) return;
  int row = CursorRow();
  int entry = ++SharedState.Cursor;
  if (entry == SharedState.FileCount - 1) {
    WriteEntryAt(entry, row + 1, true);
    WriteEntryAt(entry - 1, row, false);
    MoveTo(1, row + 1);
    return;
  }
  WriteEntryAt(entry, row + 1, true);
  WriteLine();  // on row 15 this scrolls the list up by one row
  int highlightRow = row + 1 == ListRows ? ListRows - 1 : row + 1;
  WriteEntryAt(entry - 1, highlightRow - 1, false);
  WriteEntryAt(entry + 1, highlightRow + 1, false);
  MoveTo(1, highlightRow);
}

// Space: tags or untags the highlighted entry.
void ToggleTag() {
  int entry = SharedState.Cursor;
  if (SharedState.FileTags[entry] == TagMark)
    SharedState.FileTags[entry] = "";
  else
    SharedState.FileTags[entry] = TagMark;
  MoveTo(1, CursorRow());
  HighlightColours();
  WriteEntry(entry);
  NormalListColours();
  UpdateSelectionTotals(static_cast<std::int16_t>(entry));
  MoveTo(1, CursorRow());
}

// S and U: gives every entry the target tag, then rewrites the visible tag
// columns; neither moves the highlight.
void SetEveryTag(const Text<2>& target, const char* tagColumn) {
  for (int entry = 1; entry < SharedState.FileCount; ++entry) {
    if (SharedState.FileTags[entry] == target) continue;
    SharedState.FileTags[entry] = target;
    UpdateSelectionTotals(static_cast<std::int16_t>(entry));
  }
  int row = CursorRow();
  MoveTo(1, row);
  int last = SharedState.FileCount - 1 < ListRows ? SharedState.FileCount - 1 : ListRows;
  for (int r = 1; r <= last; ++r) {
    MoveTo(1, r);
    WriteText(tagColumn);
  }
  MoveTo(1, row);
  HighlightColours();
  WriteText(tagColumn);
  NormalListColours();
  MoveTo(1, row);
}

void SelectAll() {
  SetEveryTag(TagMark, TagColumnTagged);
}
void UnselectAll() {
  SetEveryTag(Text<2>(), TagColumnUntagged);
}

// F9 and F10: runs an option menu and afterwards puts the cursor back on the
// highlighted row, unless the menu rebuilt the screen (a shell to DOS) or
// ends the visit.
void OpenOptionMenu(void (*runMenu)()) {
  SharedState.ScreenRebuilt = 0;
  int column = CursorColumn();
  int row = CursorRow();
  runMenu();
  if (SharedState.ReturnToStart) return;
  if (SharedState.ScreenRebuilt == 0) {
    SelectListWindow();
    MoveTo(column, row);
  }
}

void OpenUnzipMenu() {
  OpenOptionMenu(RunUnzipMenu);
}
void OpenZipMenu() {
  OpenOptionMenu(RunZipMenu);
}
void MoveUpOnce() {
  MoveHighlightUp();
}
void MoveDownOnce() {
  MoveHighlightDown();
}
void AskToLeave() {
  ConfirmExit(SharedState.HomeDir);
}

// The plain keys (letters upper-cased) and what they do; Q is handled by
// the loop itself.
struct PlainKey {
  unsigned char key;
  void (*action)();
};
constexpr PlainKey PlainKeys[] = {
    {' ', ToggleTag},    {'S', SelectAll},     {'U', UnselectAll},
    {'B', ConfirmBegin}, {KeyEsc, AskToLeave},
};

// The extended keys: scan code, action and how often it runs.
struct ExtendedKey {
  unsigned char scanCode;
  void (*action)();
  int times;
};
constexpr ExtendedKey ExtendedKeys[] = {
    {0x48, MoveUpOnce, 1},                // Up
    {0x50, MoveDownOnce, 1},              // Down
    {0x49, MoveUpOnce, PageUpSteps},      // PgUp
    {0x51, MoveDownOnce, PageDownSteps},  // PgDn
    {0x43, OpenUnzipMenu, 1},             // F9
    {0x44, OpenZipMenu, 1},               // F10
};

}  // namespace

// ListWindow: screen columns 1-80, rows 4-18.
void SelectListWindow() {
  SetWindow(1, ListTop, ScreenColumns, ListBottom);
}

// Row 24: the key help and the blinking action word for CurrentTool.
void DrawHelpLine() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  MoveTo(1, 24);
  NormalColours();
  SetBackground(Black);
  SetForeground(Yellow);
  WriteText(HelpText);
  SetForeground(BlinkingYellow);
  WriteText(SharedState.CurrentTool == UnzipTool ? UnzipActionWord : ZipActionWord);
  SetForeground(LightGrey);
}

// Paints the frame, the DIR line, the free space and the help line, and
// leaves ListWindow in force with the cursor at its (1,1).
void DrawFileScreen() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  ClearWindow();
  SharedState.EstimatedSize = 0;
  DrawScreenImage(FileScreenImage, 0, FileScreenImageLength);
  NormalColours();
  SetForeground(Yellow);
  SetBackground(Blue);
  HostPath directory = SharedState.DriveDir.Copy(1, 2);
  directory.Append(SharedState.WorkDir);
  WriteDirLine(directory);
  MoveTo(36, 22);
  WriteText("", 12);
  MoveTo(22, 20);
  WriteText("", 11);
  WriteFreeSpace();
  NormalColours();
  SharedState.SelectedBytes = 0;
  DrawHelpLine();
  SelectListWindow();
}

// Clears ListWindow and shows the first page with entry 1 highlighted.
void DrawFirstPage() {
  ShowListCutNotice();
  ClearWindow();
  WriteFirstPage();
}

// The key loop; returns when the user leaves the screen or an action sent
// the user back to the start screen.
void RunFileScreen() {
  UseFileScreen(
      {LoadFileList, RedrawFileScreen, SelectListWindow, WriteEstimateField, DrawHelpLine});
  SharedState.Cursor = 1;
  if (SharedState.FileCount == 1) {
    ReportNoFiles();
    return;
  }
  for (;;) {
    unsigned char key = GetKey();
    if (key >= 'a' && key <= 'z') key = static_cast<unsigned char>(key - 32);
    if (key != 0) {
      for (const PlainKey& plain : PlainKeys)
        if (plain.key == key) plain.action();
    } else {
      unsigned char scanCode = GetKey();
      for (const ExtendedKey& extended : ExtendedKeys)
        if (extended.scanCode == scanCode)
          for (int i = 0; i < extended.times; ++i) extended.action();
    }
    if (SharedState.ReturnToStart) {
      SharedState.ReturnToStart = 0;
      ChangeDir(SharedState.StartDir);
      return;
    }
    if (key == KeyQuit) return;
  }
}

// Repaints the whole screen after a shell to DOS or a job and shows the
// first page again, keeping the tags; an empty directory sends the user back
// to the start screen.
void RedrawFileScreen() {
  ChangeDir(SharedState.WorkDir);
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  NormalColours();  // whatever colours a child left, the list area is black
  ClearWindow();
  DrawScreenImage(FileScreenImage, 0, FileScreenImageLength);
  SetForeground(Yellow);
  SetBackground(Blue);
  SharedState.WorkDir = CurrentDir(0);
  WriteDirLine(SharedState.WorkDir);
  WriteFreeSpace();
  NormalColours();
  SetForeground(Yellow);
  SetBackground(Blue);
  MoveTo(2, 20);
  WriteFieldNumber(SharedState.SelectedCount, 3);
  MoveTo(22, 20);
  WriteFieldNumber(SharedState.SelectedBytes, 10);
  WriteText(" ");
  WriteEstimateNumber(36, 22);
  NormalColours();
  SelectListWindow();
  SharedState.Cursor = 1;
  if (SharedState.FileCount == 1) {
    ReportNoFiles();
    return;
  }
  ShowListCutNotice();
  WriteFirstPage();
}
