// The ZIP and UNZIP option menus: a box over the right half of the list area
// that picks the switches for the next job, switches the action, goes back
// to the start screen (6) or shells to DOS (7).
#include "console/console.h"
#include "dos/dos.h"
#include "jobs/jobs.h"
#include "shell/shell.h"
#include "state/shared_state.h"

// The file screen the menus are drawn over (UseFileScreen).
FileScreenCalls FileScreen;

namespace {

constexpr unsigned char KeyNewDirectory = '6';
constexpr unsigned char KeyShell = '7';
constexpr unsigned char KeyComment = '3';

constexpr const char* FirstOptionCode = "1               ";
constexpr const char* NewDirectoryCode = "6               ";
constexpr const char* CurrentOptionLabel = "   Current Option - ";
constexpr const char* InputPrompt = "   Input Selection: ";

// The menu box: screen columns 40-80, rows 4-18.
void SelectMenuWindow() {
  SetWindow(40, 4, 80, 18);
  MoveTo(1, 1);
}

// What tells the two menus apart: their drawing and their option table.
struct MenuKind {
  void (*draw)();
  const MenuOption* options;
  int optionCount;
  bool hasCommentKey;
};

const MenuKind ZipMenu = {DrawZipMenu, ZipOptions, ZipOptionCount, true};
const MenuKind UnzipMenu = {DrawUnzipMenu, UnzipOptions, UnzipOptionCount, false};

// Writes the box rows, the current option and the input prompt into the
// menu window.
void DrawMenuBox(const char* const* rows, int rowCount) {
  SelectMenuWindow();
  SetForeground(Yellow);
  SetBackground(Blue);
  for (int i = 0; i < rowCount; ++i) {
    WriteText(rows[i]);
    WriteLine();
  }
  WriteText(CurrentOptionLabel);
  WriteText(SharedState.OptionCode);
  WriteLine();
  SetForeground(LightGrey);
  SetBackground(Black);
  WriteText(InputPrompt);
}

// Sets OptionCode and SwitchText for an option key of the table; false when
// the key is none of its options.
bool ApplyOption(const MenuKind& menu, unsigned char key) {
  for (int i = 0; i < menu.optionCount; ++i) {
    if (menu.options[i].key == key) {
      SharedState.OptionCode = menu.options[i].optionCode;
      SharedState.SwitchText = menu.options[i].switchText;
      return true;
    }
  }
  return false;
}

// Key 3 of the ZIP menu: adds the archive comment to the option in force.
void ApplyCommentKey() {
  for (const CommentCombination& row : CommentCombinations) {
    if (SharedState.OptionCode == row.currentCode) {
      SharedState.OptionCode = row.newCode;
      SharedState.SwitchText = row.newSwitchText;
      return;
    }
  }
}

// How one run of a menu's key loop ended.
enum class MenuEnd { Left, NewDirectory, Shell };

// Draws the menu and reads keys until it is left, option 6 or option 7.
MenuEnd RunMenuKeys(const MenuKind& menu) {
  SharedState.ReturnToStart = 0;
  menu.draw();
  for (;;) {
    unsigned char key = GetKey();
    if (key == KeyEnter || key == KeyEsc) {
      ClearWindow();
      return MenuEnd::Left;
    }
    if (key == KeyNewDirectory) {
      SharedState.OptionCode = NewDirectoryCode;
      menu.draw();
      ChangeDir(SharedState.StartDir);
      SharedState.ReturnToStart = 1;
      SharedState.OptionCode = FirstOptionCode;
      return MenuEnd::NewDirectory;
    }
    if (key == KeyShell) {
      ShellToDos();
      FileScreen.loadFileList();
      FileScreen.redraw();
      return MenuEnd::Shell;
    }
    if (menu.hasCommentKey && key == KeyComment) {
      ApplyCommentKey();
      menu.draw();
    } else if (ApplyOption(menu, key)) {
      menu.draw();
    }
  }
}

// The loop both menus share: starts over after each shell until the menu is
// left another way or the rebuilt directory turned out empty.
void RunMenu(const MenuKind& menu) {
  bool rebuilt = false;
  for (;;) {
    MenuEnd end = RunMenuKeys(menu);
    if (end == MenuEnd::Shell) {
      rebuilt = true;
      if (SharedState.ReturnToStart) break;
      continue;
    }
    if (end == MenuEnd::Left) {
      FileScreen.selectListWindow();
      if (SharedState.Cursor == 1) MoveTo(1, 1);
    }
    break;
  }
  if (rebuilt) SharedState.ScreenRebuilt = 2;
}

}  // namespace

#define BOX_RULE                                                                             \
  "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" \
  "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define BOX_SIDE "\xB3"

const char* const ZipMenuBox[ZipBoxRows] = {
    "\xDA" BOX_RULE "\xBF",
    BOX_SIDE "         ZIP Option Menu          " BOX_SIDE,
    "\xC3" BOX_RULE "\xB4",
    BOX_SIDE "  1 - Maximum Compression         " BOX_SIDE,
    BOX_SIDE "  2 - Fast Compression            " BOX_SIDE,
    BOX_SIDE "  3 - Include Zipfile Comment     " BOX_SIDE,
    BOX_SIDE "  4 - Delete list from Zipfile    " BOX_SIDE,
    BOX_SIDE "  5 - Move list to Zipfile        " BOX_SIDE,
    BOX_SIDE "  6 - Select new directory        " BOX_SIDE,
    BOX_SIDE "  7 - Shell to DOS                " BOX_SIDE,
    BOX_SIDE "  [return] - Leave Option Menu    " BOX_SIDE,
    "\xC0" BOX_RULE "\xD9",
};

const char* const UnzipMenuBox[UnzipBoxRows] = {
    "\xDA" BOX_RULE "\xBF",
    BOX_SIDE "        UNZIP Option Menu         " BOX_SIDE,
    "\xC3" BOX_RULE "\xB4",
    BOX_SIDE "  1 - Extract to Disk             " BOX_SIDE,
    BOX_SIDE "  2 - Overwrite Existing Files    " BOX_SIDE,
    BOX_SIDE "  3 - Extract to Printer          " BOX_SIDE,
    BOX_SIDE "  4 - Extract to Screen           " BOX_SIDE,
    BOX_SIDE "  5 - Test Zipfile(s) integrity   " BOX_SIDE,
    BOX_SIDE "  6 - Select new directory        " BOX_SIDE,
    BOX_SIDE "  7 - Shell to DOS                " BOX_SIDE,
    BOX_SIDE "  8 - View Zipfile(s)             " BOX_SIDE,
    BOX_SIDE "  [return] - Leave Option Menu    " BOX_SIDE,
    "\xC0" BOX_RULE "\xD9",
};

#undef BOX_RULE
#undef BOX_SIDE

// The ZIP switches; key 3 goes through CommentCombinations.
const MenuOption ZipOptions[ZipOptionCount] = {
    {'1', "1               ", " -ex "},
    {'2', "2               ", " -es "},
    {'4', "4               ", " -d "},
    {'5', "5               ", " -m "},
};

// The UNZIP switches; option 1 is no switch at all.
const MenuOption UnzipOptions[UnzipOptionCount] = {
    {'1', "1               ", " "},    {'2', "2               ", " -o "},
    {'3', "3               ", " -p "}, {'4', "4               ", " -cm "},
    {'5', "5               ", " -t "}, {'8', "8               ", " -v "},
};

// ZIP key 3 joins the comment switch to the option in force; Delete gives
// way to Maximum Compression, and a code already holding 3 stays as it is.
const CommentCombination CommentCombinations[CommentCombinationCount] = {
    {"1               ", "1,3             ", " -ex -z "},
    {"2               ", "2,3             ", " -es -z "},
    {"4               ", "1,3             ", " -ex -z "},
    {"5               ", "5,3             ", " -m -z "},
};

void UseFileScreen(const FileScreenCalls& calls) {
  FileScreen = calls;
}

// Makes ZIP the action (option 1 when switching from UNZIP) and draws its menu.
void DrawZipMenu() {
  if (SharedState.CurrentTool == UnzipTool) {
    SharedState.OptionCode = FirstOptionCode;
    SharedState.SwitchText = " -ex ";
  }
  SharedState.CurrentTool = ZipTool;
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  FileScreen.writeEstimateField();
  FileScreen.drawHelpLine();
  DrawMenuBox(ZipMenuBox, ZipBoxRows);
}

// Makes UNZIP the action (option 1 when switching from ZIP) and draws its menu.
void DrawUnzipMenu() {
  if (SharedState.CurrentTool == ZipTool) {
    SharedState.OptionCode = FirstOptionCode;
    SharedState.SwitchText = " ";
  }
  SharedState.CurrentTool = UnzipTool;
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  FileScreen.writeEstimateField();
  FileScreen.drawHelpLine();
  DrawMenuBox(UnzipMenuBox, UnzipBoxRows);
}

// The ZIP option menu (F10).
void RunZipMenu() {
  RunMenu(ZipMenu);
}

// The UNZIP option menu (F9).
void RunUnzipMenu() {
  RunMenu(UnzipMenu);
}
