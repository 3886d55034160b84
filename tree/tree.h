// The directory tree: the three-level scan of the chosen drive and the
// "Path Function" browser.
//
// The scan leaves its N directories in SharedState.DirPaths slots 1 to N
// (paths from the root without a leading backslash, in tree order) and N in
// TreeScan.Length; PrepareDirectoryList turns them into the browser's lines.
// While it runs it borrows FileTags (first-level names, slot 1 a single
// blank) and FileNames (second-level paths) as its working lists.
#pragma once

#include <cstdint>

// Directories the scan can collect (the browser adds the root line).
constexpr int MaxTreeDirectories = 198;

// The scan's own counters. Written by the scan alone; reset by the start
// screen through ResetScanCounters; read by the browser and the benchmark.
struct TreeScanCounters {
  std::int16_t Length = 0;            // N, the directories collected
  std::int16_t SecondLevelCount = 0;  // second-level paths in FileNames
  bool ListCut = false;               // more directories than the list holds
  long DirectoriesListed = 0;         // SearchFirst calls of the last scan
};
extern TreeScanCounters TreeScan;

// Puts the scan's own counters back to their start values (start screen).
void ResetScanCounters();
// Collects the directories of the current drive, three levels deep.
void ScanDirectoryTree();
// Builds the browser's lines from the scan and draws the frame.
void PrepareDirectoryList();
// Opens the 16-row list window and draws the first page.
void ShowDirectoryList();
// The browser's key loop; returns with the chosen directory current and in
// WorkDir.
void BrowseDirectories();
