// SharedState: the front end's one record of everything that crosses a
// screen. It lives for the whole run; the screens read and write its fields
// directly in the order the main cycle calls them. Who writes which field:
//   CurrentTool   start screen (Space), option menus
//   HomeDir       program start; job runner shortens a root "C:\" to "C:"
//   DriveDir      program start, start screen
//   StartDir      start screen
//   WorkDir       start screen (empties), browser, file screen redraw, shell
//   OptionCode, SwitchText   start screen (reset), option menus
//   TargetName    start screen (reset), job runner
//   ReturnToStart file screen, option menus; main cycle clears it
//   ScreenRebuilt start screen, file list build, file screen, option menus
//   FileCount     file list build
//   SelectedCount, SelectedBytes, EstimatedSize   file list build, tagging
//   Cursor        browser, file screen
//   DirCount      start screen, tree scan, browser
//   FileNames, FileTags, FileSizes, DirPaths   tree scan, browser, file list
// Paths and names are widened beyond their DOS sizes so that host names are
// carried whole; only their display is shortened.
#pragma once

#include <cstdint>

#include "base/text.h"

constexpr int ListSlots = 201;  // slots 0 to 200; the lists use 1 to 200

// One directory path of the tree: up to three host names and separators.
using TreePath = Text<1023>;

struct SharedStateRecord {
  Str255 CurrentTool;
  HostPath HomeDir;
  HostPath DriveDir;
  HostPath StartDir;
  HostPath WorkDir;
  Str255 OptionCode;
  Str255 SwitchText;
  HostPath TargetName;
  std::uint8_t ReturnToStart = 0;
  std::int16_t ScreenRebuilt = 0;
  std::int16_t FileCount = 0;
  std::int16_t SelectedCount = 0;
  std::int64_t SelectedBytes = 0;
  std::int64_t EstimatedSize = 0;
  std::int16_t Cursor = 0;
  std::int16_t DirCount = 0;

  TreePath FileNames[ListSlots];  // file names; second-level paths during the scan
  HostName FileTags[ListSlots];   // TagMark or empty; first-level names during the scan
  std::int64_t FileSizes[ListSlots] = {};
  TreePath DirPaths[ListSlots];
};

extern SharedStateRecord SharedState;

// TagMark (character 16) marks a tagged entry; ChosenMark (17) the chosen
// directory.
constexpr unsigned char TagMarkChar = 16;
constexpr unsigned char ChosenMarkChar = 17;
inline const Text<2> TagMark = Text<2>::Char(TagMarkChar);
inline const Text<2> ChosenMark = Text<2>::Char(ChosenMarkChar);

constexpr const char* ZipTool = "PKZIP.EXE";
constexpr const char* UnzipTool = "PKUNZIP.EXE";
