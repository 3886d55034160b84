// File selection: the "File Function" screen and the selection totals.
//
// LoadFileList fills SharedState.FileNames, FileSizes and FileTags slots 1 to
// FileCount - 1 with the ordinary files of WorkDir, in the directory
// service's order. Names are carried whole; only their display is shortened.
// The totals (SelectedCount, SelectedBytes, EstimatedSize) always describe
// exactly the tagged entries: UpdateSelectionTotals is called once for every
// change of one tag.
#pragma once

#include <cstdint>

#include "base/text.h"

constexpr int MaxFiles = 200;

// True when the last LoadFileList found more files than the list holds; the
// file screen then says so on row 25. Written by LoadFileList alone.
extern bool FileListCut;

// A file larger than this is listed and totalled with this size, so that no
// total can overflow (about 417 TiB, beyond any real file).
constexpr std::int64_t LargestCountedSize = INT64_MAX / 100 / (MaxFiles + 1);

// ListWindow: screen columns 1-80, rows 4-18.
void SelectListWindow();

void DrawFileScreen();
void LoadFileList();
void DrawFirstPage();
void RunFileScreen();
void RedrawFileScreen();
// Row 24: the key help and the blinking action word for CurrentTool.
void DrawHelpLine();
// The estimate field at screen (36,22): the estimate for ZIP, the UNZIP
// marker for UNZIP (yellow on blue).
void WriteEstimateField();

void UpdateSelectionTotals(std::int16_t entry);
std::int16_t FindExtensionPosition(const HostName& name);

// ExtensionFactors: the share of its own size that a file is expected to
// take up in an archive, by the extension text found in its name.
struct ExtensionFactor {
  const char* extension;
  int percentage;
};
constexpr int ExtensionFactorCount = 7;
extern const ExtensionFactor ExtensionFactors[ExtensionFactorCount];
constexpr int OtherExtensionPercentage = 60;
// The percentage of a file name by ExtensionFactors.
int ExtensionPercentage(const HostName& name);

// "   *  *  *  ": the estimate field while the action is UNZIP.
constexpr const char* UnzipMarker = "   *  *  *  ";

// Writes a non-negative number right-aligned in width columns; a number
// with more digits than the field is shown in K, M, G or T units (1024)
// with the unit letter last, so that the field keeps its width.
void WriteFieldNumber(std::int64_t n, int width);
// Writes EstimatedSize in the 12 columns from (column, row) of the window in
// force with its last two digits hidden: the estimate in whole bytes.
void WriteEstimateNumber(int column, int row);
