// The selection totals: how many files are tagged, how many bytes they hold
// and how large a ZIP archive of them would roughly be, kept incrementally
// on every change of one tag and shown in the totals box.
#include "console/console.h"
#include "files/files.h"
#include "state/shared_state.h"

const ExtensionFactor ExtensionFactors[ExtensionFactorCount] = {
    {"EXE", 55}, {"TXT", 35}, {"DOC", 40}, {"COM", 60}, {"GIF", 100}, {"ARC", 100}, {"ZIP", 100},
};

namespace {

// The totals box as a window: screen columns 1-80, rows 20-24.
constexpr int TotalsLeft = 1;
constexpr int TotalsTop = 20;
constexpr int TotalsRight = 80;
constexpr int TotalsBottom = 24;

// Largest number a field of width columns shows in plain digits.
std::int64_t LargestPlain(int width) {
  std::int64_t limit = 1;
  for (int i = 0; i < width && limit <= INT64_MAX / 10; ++i) limit *= 10;
  return limit - 1;
}

}  // namespace

// Writes a non-negative number right-aligned in width columns, in K, M, G or
// T units when its digits do not fit.
void WriteFieldNumber(std::int64_t n, int width) {
  if (n < 0) n = 0;
  if (n <= LargestPlain(width)) {
    WriteNumber(n, width);
    return;
  }
  static const char Units[] = "KMGTPE";
  std::int64_t limit = LargestPlain(width - 1);
  int unit = 0;
  n /= 1024;
  while (n > limit && Units[unit + 1] != '\0') {
    n /= 1024;
    ++unit;
  }
  WriteNumber(n, width - 1);
  char letter[2] = {Units[unit], '\0'};
  WriteText(letter);
}

// Writes EstimatedSize in the 12 columns from (column, row) of the window in
// force and blanks its last two, so that the whole bytes end two columns
// before the field's end; an estimate below 100 shows nothing.
void WriteEstimateNumber(int column, int row) {
  MoveTo(column, row);
  if (SharedState.EstimatedSize <= LargestPlain(12))
    WriteNumber(SharedState.EstimatedSize, 12);
  else
    WriteFieldNumber(SharedState.EstimatedSize / 100, 10);
  MoveTo(column + 10, row);
  WriteText("  ");
}

// 1-based position used to cut the extension text out of a name: the sum of
// the first positions of the seven table texts, compared ignoring case.
std::int16_t FindExtensionPosition(const HostName& name) {
  int sum = 0;
  for (const ExtensionFactor& factor : ExtensionFactors)
    sum += static_cast<int>(PosIgnoringCase(name, factor.extension));
  return static_cast<std::int16_t>(sum);
}

// The percentage of a file name by ExtensionFactors: the three characters
// from FindExtensionPosition (from 1 when it is 0) looked up in the table.
int ExtensionPercentage(const HostName& name) {
  int position = FindExtensionPosition(name);
  if (position == 0) position = 1;
  HostName extension = name.Copy(static_cast<std::size_t>(position), 3);
  for (const ExtensionFactor& factor : ExtensionFactors)
    if (SameTextIgnoringCase(extension, HostName(factor.extension))) return factor.percentage;
  return OtherExtensionPercentage;
}

// Adjusts the totals by the share of the one entry whose tag has just changed
// and shows them; leaves ListWindow, the start colours and the cursor as
// they were.
void UpdateSelectionTotals(std::int16_t entry) {
  std::int64_t size = SharedState.FileSizes[entry];
  bool tagged = SharedState.FileTags[entry] == TagMark;
  if (tagged) {
    SharedState.SelectedBytes += size;
    ++SharedState.SelectedCount;
  } else {
    --SharedState.SelectedCount;
    SharedState.SelectedBytes -= size;
  }
  std::int64_t share = ExtensionPercentage(HostName(SharedState.FileNames[entry])) * size;

  int column = CursorColumn();
  int row = CursorRow();
  SetWindow(TotalsLeft, TotalsTop, TotalsRight, TotalsBottom);
  SetForeground(Yellow);
  SetBackground(Blue);
  MoveTo(2, 1);
  WriteFieldNumber(SharedState.SelectedCount, 3);
  MoveTo(22, 1);
  WriteFieldNumber(SharedState.SelectedBytes, 10);
  WriteText(" ");

  if (tagged)
    SharedState.EstimatedSize += share;
  else
    SharedState.EstimatedSize -= share;
  if (SharedState.CurrentTool == UnzipTool) {
    MoveTo(36, 3);
    WriteText(UnzipMarker);
  } else if (SharedState.CurrentTool == ZipTool) {
    WriteEstimateNumber(36, 3);
  }
  MoveTo(46, 3);
  WriteText("  ");

  SelectListWindow();
  NormalColours();
  MoveTo(column, row);
}

// The estimate field at screen (36,22) for the option menus: the estimate
// for ZIP, the UNZIP marker for UNZIP, yellow on blue.
void WriteEstimateField() {
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  SetForeground(Yellow);
  SetBackground(Blue);
  MoveTo(36, 22);
  if (SharedState.CurrentTool == UnzipTool) {
    WriteText(UnzipMarker);
    return;
  }
  WriteText("", 12);
  WriteEstimateNumber(36, 22);
}
