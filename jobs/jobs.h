// Jobs: the option menus, the Begin confirmation and the job runner.
//
// The menus write CurrentTool, OptionCode and SwitchText (and ReturnToStart,
// ScreenRebuilt); the job runner writes TargetName and shortens a drive root
// in HomeDir; NoTargetPrompt below belongs to the job runner alone.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "state/shared_state.h"

// What the menus and the Begin confirmation ask of the file screen beneath
// them. The file screen lies above jobs/ and hands these in with
// UseFileScreen before its key loop.
struct FileScreenCalls {
  void (*loadFileList)();        // reads the work directory's files again
  void (*redraw)();              // repaints the whole file screen
  void (*selectListWindow)();    // makes the list window the window in force
  void (*writeEstimateField)();  // the estimate field of the current action
  void (*drawHelpLine)();        // row 24 for the current action
};
void UseFileScreen(const FileScreenCalls& calls);
// The calls handed in last; read by the menus and the Begin confirmation.
extern FileScreenCalls FileScreen;

// ZIP (F10) and UNZIP (F9) option menus over the right half of the list;
// called with ListWindow in force, they leave it in force.
void RunZipMenu();
void RunUnzipMenu();
// Switch the action to ZIP or UNZIP and draw the estimate field, HelpLine
// and the menu box with the current option and the input prompt.
void DrawZipMenu();
void DrawUnzipMenu();

// The Begin confirmation (B on the file screen): runs the job on Enter, then
// repaints the file screen and opens the menu of the current action.
void ConfirmBegin();

// Runs the confirmed job when anything is selected, else says so.
void StartJob();
// Writes files.$$$, asks for the target, runs the tool and cleans up; ends
// the program when the tool cannot be started.
void RunJob();

// 1 while the last UNZIP job needed no target directory (to screen, to
// printer, test, view), else 0. Set by RunJob, read by StartJob.
extern std::uint8_t NoTargetPrompt;
// 1 when the last job ran nothing and the file screen comes back with its
// tags: Esc at the target prompt, or a scratch file's name already taken.
extern std::uint8_t JobBackedOut;

// One option of a menu's option table: the key, the OptionCode it sets and
// the SwitchText that belongs to it.
struct MenuOption {
  unsigned char key;
  const char* optionCode;
  const char* switchText;
};
// One row of the ZIP key-3 table: the code in force and what it becomes.
struct CommentCombination {
  const char* currentCode;
  const char* newCode;
  const char* newSwitchText;
};

constexpr int ZipOptionCount = 4;
constexpr int UnzipOptionCount = 6;
constexpr int CommentCombinationCount = 4;
constexpr int ZipBoxRows = 12;
constexpr int UnzipBoxRows = 13;
extern const MenuOption ZipOptions[ZipOptionCount];
extern const MenuOption UnzipOptions[UnzipOptionCount];
extern const CommentCombination CommentCombinations[CommentCombinationCount];
extern const char* const ZipMenuBox[ZipBoxRows];
extern const char* const UnzipMenuBox[UnzipBoxRows];

// The suffix of the Begin confirmation's Enter row for the current action
// and switches ("" when none applies).
const char* BeginSuffix();

// Command tails and program paths of a job: HostPath-sized parts joined,
// never cut.
using CommandText = Text<8191>;
// The tail of the ZIP run.
CommandText ZipCommandTail();
// The tail of the PKUNZIP run over one archive.
CommandText UnzipCommandTail(const TreePath& archiveName);
// HomeDir + "\" + CurrentTool.
CommandText ToolProgramPath();
// Drops the backslash of a drive root held as "C:\" (any drive letter).
void NormaliseHomeDir();
