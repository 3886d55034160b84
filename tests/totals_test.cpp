// The selection totals: the extension position and percentage table, and the
// totals box as UpdateSelectionTotals leaves it in the cell buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/console.h"
#include "files/files.h"
#include "state/shared_state.h"

namespace {

struct ExtensionCase {
  const char* name;
  // 1-based place in the name where the three letters looked up begin: EXE in PROG.EXE starts at
  // 6. When several table texts occur in one name, their places add up, so EXEC.COM gives 1 + 6 =
  // 7. With none it is 0.
  int position;
  // Expected archive size as a percentage of the file's size; names that lead to no table text get
  // 60.
  int percentage;
};

const ExtensionCase ExtensionCases[] = {
    {"PROG.EXE", 6, 55},
    {"README.TXT", 8, 35},
    {"README.DOC", 8, 40},
    {"COMMAND.COM", 1, 60},  // the first occurrence of COM decides
    {"GIFTS.GIF", 1, 100},
    {"ANYTHING.ARC", 10, 100},
    {"ANYTHING.ZIP", 10, 100},
    {"ZIPLIST.BAK", 1, 100},  // not the part after the dot
    {"NOTES", 0, 60},         // no table text: the first three characters, NOT
    {"EXEC.COM", 7, 60},      // 1 + 6: the two characters O and M match nothing
    {"A.BAT", 0, 60},
    {"", 0, 60},
    {"backup.zip", 8, 100},  // host names may be lower case
    {"Notes.Txt", 7, 35},
    {"X.EX", 0, 60},
    {"EXE", 1, 55},
    {"ZI", 0, 60},
};

TEST(ExtensionFactors, PositionAndPercentageOfEachName) {
  for (const ExtensionCase& c : ExtensionCases) {
    HostName name = c.name;
    EXPECT_EQ(FindExtensionPosition(name), c.position) << c.name;
    EXPECT_EQ(ExtensionPercentage(name), c.percentage) << c.name;
  }
}

// Screen text of the cell buffer.
std::string ScreenText(int column, int row, int length) {
  std::string s;
  // A cell takes two bytes, character then attribute, and a row of 80 cells takes 160. Columns and
  // rows count from 1, so column 36 of row 22 starts at 160 * 21 + 2 * 35 = 3430.
  for (int c = column; c < column + length; ++c)
    s += static_cast<char>(ScreenCells[160 * (row - 1) + 2 * (c - 1)]);
  return s;
}
unsigned char ScreenAttr(int column, int row) {
  return ScreenCells[160 * (row - 1) + 2 * (column - 1) + 1];
}

// One list of entries, fresh totals, the file screen's list window.
class TotalsTest : public ::testing::Test {
 protected:
  // The whole screen is cleared before the list window is selected, so text left in the totals box
  // by an earlier case can't satisfy a later one. Tags are not reset here; Entry does that for the
  // entries a test uses.
  void SetUp() override {
    SharedState.CurrentTool = ZipTool;
    SharedState.SelectedCount = 0;
    SharedState.SelectedBytes = 0;
    SharedState.EstimatedSize = 0;
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    NormalColours();
    ClearWindow();
    SelectListWindow();
    MoveTo(1, 3);
  }
  void Entry(int i, const char* name, std::int64_t size) {
    SharedState.FileNames[i] = name;
    SharedState.FileSizes[i] = size;
    SharedState.FileTags[i] = "";
  }
  // The tag changes before the call: UpdateSelectionTotals gets just the index, and the entry's
  // new tag tells whether its size is to be added or taken away.
  void Toggle(int i) {
    if (SharedState.FileTags[i] == TagMark)
      SharedState.FileTags[i] = "";
    else
      SharedState.FileTags[i] = TagMark;
    UpdateSelectionTotals(static_cast<std::int16_t>(i));
  }
};

struct TotalsCase {
  const char* name;
  std::int64_t size;
  // Size times percentage, not yet divided by 100: 12345 * 55 = 678975.
  std::int64_t estimated;
  // Ten columns of number and two blanks. The division by 100 drops the fraction, so 1750 shows as
  // 17, and a result of 0, as from 70, leaves the field blank.
  const char* estimateField;  // screen columns 36-47 of row 22
};

const TotalsCase TotalsCases[] = {
    {"PROG.EXE", 12345, 678975, "      6789  "},   {"README.TXT", 50, 1750, "        17  "},
    {"README.TXT", 2, 70, "            "},         {"EMPTY.DAT", 0, 0, "            "},
    {"ZIPLIST.BAK", 1000, 100000, "      1000  "},
};

TEST_F(TotalsTest, OneTaggedFileGivesCountBytesAndEstimate) {
  for (const TotalsCase& c : TotalsCases) {
    // The fixture's own SetUp runs once per test, so each further case needs this call to start
    // from zero totals and a cleared screen.
    SetUp();
    Entry(1, c.name, c.size);
    Toggle(1);
    EXPECT_EQ(SharedState.SelectedCount, 1) << c.name;
    EXPECT_EQ(SharedState.SelectedBytes, c.size) << c.name;
    EXPECT_EQ(SharedState.EstimatedSize, c.estimated) << c.name;
    EXPECT_EQ(ScreenText(2, 20, 3), "  1") << c.name;
    EXPECT_EQ(ScreenText(22, 20, 11),
              (std::string(10 - std::to_string(c.size).size(), ' ') + std::to_string(c.size) + " "))
        << c.name;
    EXPECT_EQ(ScreenText(36, 22, 12), c.estimateField) << c.name;
    // The high digit of the attribute is the background, 1 for blue; the low digit is the
    // foreground, E for yellow.
    EXPECT_EQ(ScreenAttr(2, 20), 0x1E) << "yellow on blue";
    EXPECT_EQ(ScreenAttr(40, 22), 0x1E) << "yellow on blue";
    // Untagging brings every total back to zero.
    Toggle(1);
    EXPECT_EQ(SharedState.SelectedCount, 0);
    EXPECT_EQ(SharedState.SelectedBytes, 0);
    EXPECT_EQ(SharedState.EstimatedSize, 0);
  }
}

// What the estimate field shows for one tagged 1000-byte file of each kind:
// the share of its bytes that the archive is expected to take.
struct ShareCase {
  const char* name;
  const char* estimateField;
};
// With 1000 bytes the field shows ten times the percentage: 1000 * 55 / 100 = 550 for EXE. DAT and
// a name without extension fall back to 60.
const ShareCase ShareCases[] = {
    {"A.EXE", "       550  "}, {"A.TXT", "       350  "}, {"A.DOC", "       400  "},
    {"A.COM", "       600  "}, {"A.GIF", "      1000  "}, {"A.ARC", "      1000  "},
    {"A.ZIP", "      1000  "}, {"A.DAT", "       600  "}, {"NOTES", "       600  "},
};

TEST_F(TotalsTest, EachKindOfFileEstimatesItsShareOfTheBytes) {
  for (const ShareCase& c : ShareCases) {
    SetUp();
    Entry(1, c.name, 1000);
    Toggle(1);
    EXPECT_EQ(ScreenText(36, 22, 12), c.estimateField) << c.name;
  }
}

TEST_F(TotalsTest, LeavesListWindowColoursAndCursorAsTheyWere) {
  Entry(1, "PROG.EXE", 10);
  MoveTo(1, 3);
  Toggle(1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
  // Window row 3 of a window that starts at screen row 4 is 4 + 3 - 1 = 6.
  EXPECT_EQ(CursorScreenRow(), 6) << "ListWindow starts at screen row 4";
  EXPECT_EQ(CurrentAttribute(), 0x07);
}

TEST_F(TotalsTest, UnzipShowsTheMarkerButKeepsTheEstimate) {
  SharedState.CurrentTool = UnzipTool;
  Entry(1, "PROG.EXE", 12345);
  Toggle(1);
  EXPECT_EQ(ScreenText(36, 22, 12), UnzipMarker);
  EXPECT_EQ(SharedState.EstimatedSize, 678975);
  EXPECT_EQ(ScreenText(22, 20, 10), "     12345");
  SharedState.CurrentTool = ZipTool;
  // Nothing is toggled in between: the field is redrawn from the estimate that was kept up to date
  // while the marker covered it.
  WriteEstimateField();
  EXPECT_EQ(ScreenText(36, 22, 12), "      6789  ");
}

TEST_F(TotalsTest, HugeFilesNeitherOverflowNorWidenTheFields) {
  // Ten-digit byte totals stay in their 10 columns; beyond that in units.
  Entry(1, "BIG.ZIP", LargestCountedSize);
  Entry(2, "DISK.IMG", 9'000'000'000LL);
  Toggle(1);
  Toggle(2);
  EXPECT_EQ(SharedState.SelectedBytes, LargestCountedSize + 9'000'000'000LL);
  // DISK.IMG holds no table text and so counts at 60, while ZIP counts in full at 100.
  EXPECT_EQ(SharedState.EstimatedSize, LargestCountedSize * 100 + 9'000'000'000LL * 60);
  std::string bytes = ScreenText(22, 20, 11);
  EXPECT_EQ(bytes.back(), ' ');
  EXPECT_NE(bytes.find_first_of("KMGTPE"), std::string::npos) << bytes;
  EXPECT_EQ(ScreenText(33, 20, 1), " ") << "the field keeps its width";
  std::string estimate = ScreenText(36, 22, 12);
  EXPECT_EQ(estimate.substr(10), "  ");
  EXPECT_NE(estimate.find_first_of("KMGTPE"), std::string::npos) << estimate;
  // Untagging must take away exactly what tagging added, even at these sizes, or a remainder would
  // stay in the totals.
  Toggle(1);
  Toggle(2);
  EXPECT_EQ(SharedState.SelectedBytes, 0);
  EXPECT_EQ(SharedState.EstimatedSize, 0);
}

// Units step by 1024 and fractions are cut off. Ten billion has eleven digits, so it becomes
// 9765625K. INT64_MAX would still need ten digits and a letter in G, one column too many, so it
// goes on to 8388607T.
TEST(FieldNumber, FitsOrScalesIntoItsWidth) {
  struct Case {
    std::int64_t n;
    int width;
    const char* shown;
  } cases[] = {
      {0, 10, "         0"},
      {9'999'999'999LL, 10, "9999999999"},
      {10'000'000'000LL, 10, "  9765625K"},
      {INT64_MAX, 10, "  8388607T"},
      {999, 3, "999"},
  };
  for (const Case& c : cases) {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    MoveTo(1, 1);
    WriteFieldNumber(c.n, c.width);
    EXPECT_EQ(ScreenText(1, 1, c.width), c.shown) << c.n;
    // The cursor ends just past the field, however many of its columns are padding.
    EXPECT_EQ(CursorColumn(), 1 + c.width) << c.n;
  }
}

}  // namespace
