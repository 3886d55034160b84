// The places of the front end's screens and readers over a Terminal, so that
// every scenario test names what it looks at (the drive prompt, the action
// word, a row of the list, the highlight, the counts) instead of spelling
// its column and row.
#pragma once

#include <string>

#include "tests/harness/harness.h"

namespace screen {

// A cell of the screen, 1-based as the program counts.
struct Place {
  int column;
  int row;
};

// The start screen: "Select Drive?? A,B,C,D,E  [return for C:\] " and the
// action word ("ZIP  " or "UNZIP ") that the Space bar toggles.
constexpr Place DrivePrompt{18, 9};
constexpr int DrivePromptLength = 43;
constexpr const char* DrivePromptStart = "Select Drive??";
constexpr Place ActionWord{35, 7};
constexpr int ActionWordLength = 6;
// "Current action is   PKZIP.EXE   " (or PKUNZIP.EXE) above it.
constexpr Place CurrentAction{24, 6};
constexpr int CurrentActionLength = 32;

// The action word at the right of the help line on row 24 ("  ZIPPING ",
// " UNZIPPING", " EXTRACT  ").
constexpr Place HelpAction{71, 24};
constexpr int HelpActionLength = 10;

// The directory browser and the file screen: "DIR = C:\..." above the list
// window of 15 rows from screen row 4 (the browser's first row is "ROOT
// DIRECTORY").
constexpr Place DirectoryLine{1, 3};
constexpr int FirstListRow = 4;  // screen row of window row 1
constexpr int ListRows = 15;
constexpr int ListRowLength = 29;

// The totals box of the file screen: files tagged, their bytes, the
// estimated archive size.
constexpr Place TaggedCount{2, 20};
constexpr int TaggedCountLength = 3;
constexpr Place TaggedBytes{22, 20};
constexpr int TaggedBytesLength = 11;
constexpr Place Estimate{36, 22};
constexpr int EstimateLength = 12;

// The text at a place.
inline std::string TextAt(const harness::Terminal& t, Place p, int length) {
  return t.Text(p.column, p.row, length);
}

// Waits until the start screen shows its drive prompt.
inline bool WaitStartScreen(harness::Terminal& t) {
  return t.WaitForText(DrivePrompt.column, DrivePrompt.row, DrivePromptStart);
}
// True when the start screen shows its drive prompt now.
inline bool ShowsStartScreen(const harness::Terminal& t) {
  return TextAt(t, DrivePrompt, static_cast<int>(std::string(DrivePromptStart).size())) ==
         DrivePromptStart;
}
// The whole drive prompt line as shown.
inline std::string DrivePromptLine(const harness::Terminal& t) {
  return TextAt(t, DrivePrompt, DrivePromptLength);
}
// The action word of the start screen.
inline std::string Action(const harness::Terminal& t) {
  return TextAt(t, ActionWord, ActionWordLength);
}

// The current action line of the start screen.
inline std::string CurrentActionLine(const harness::Terminal& t) {
  return TextAt(t, CurrentAction, CurrentActionLength);
}
// The action word of the help line, as shown (10 columns).
inline std::string HelpActionText(const harness::Terminal& t) {
  return TextAt(t, HelpAction, HelpActionLength);
}

// Row 1-15 of the list window.
inline std::string ListRow(const harness::Terminal& t, int row) {
  return t.Text(1, FirstListRow + row - 1, ListRowLength);
}
// True when row 1-15 of the list window has the highlight (yellow on brown).
inline bool Highlighted(const harness::Terminal& t, int row) {
  harness::Cell c = t.At(1, FirstListRow + row - 1);
  return c.fg == 14 && c.bg == 6;
}

// The totals box fields as shown.
inline std::string TaggedCountText(const harness::Terminal& t) {
  return TextAt(t, TaggedCount, TaggedCountLength);
}
inline std::string TaggedBytesText(const harness::Terminal& t) {
  return TextAt(t, TaggedBytes, TaggedBytesLength);
}
inline std::string EstimateText(const harness::Terminal& t) {
  return TextAt(t, Estimate, EstimateLength);
}

}  // namespace screen
