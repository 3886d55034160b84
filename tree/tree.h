// The directory tree: the three-level scan of the chosen drive and the
// "Path Function" browser.
#pragma once

#include <cstdint>

// Directories the scan can collect (the browser adds the root line).
constexpr int MaxTreeDirectories = 198;

// Puts the scan's own counters back to their start values (start screen).
void ResetScanCounters();
void ScanDirectoryTree();
void PrepareDirectoryList();
void ShowDirectoryList();
void BrowseDirectories();
