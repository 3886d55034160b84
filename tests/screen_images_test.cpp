// The packed frames and their decoder: every row of the three frames cell
// by cell, the end of decoding, runs, colour and blink codes, clipping, and
// that drawing leaves the console's own state alone.
#include "screens/screen_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace {

constexpr unsigned char YellowOnBlue = 0x1E;
constexpr unsigned char WhiteOnBlack = 0x0F;

// Cells count from 0 along the rows, 80 to a row, and each takes two bytes with the character
// first. Cell 80, column 1 of row 2, has its character in byte 160 and its attribute in byte 161.
unsigned char CharAt(int cell) {
  return ScreenCells[2 * cell];
}
unsigned char AttrAt(int cell) {
  return ScreenCells[2 * cell + 1];
}

// Rows count from 1 as on the screen, so Row(2) joins the characters of cells 80 to 159.
// Attributes are not part of the result and need AttrAt.
std::string Row(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(CharAt((row - 1) * 80 + c));
  return s;
}

std::string Rep(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}
std::string Blanks(int n) {
  return Rep(' ', n);
}
std::string Rule(int n) {
  return Rep('\xC4', n);
}

// A frame row as the user sees it, and the rows the frame leaves alone.
struct Frame {
  // Points at the packed bytes without owning them; length says how many belong to the image.
  const unsigned char* image;
  int length;
  // Each row number, from 1, comes with the full 80 characters expected there.
  std::vector<std::pair<int, std::string>> rows;
  // Rows that must still hold what the screen had before drawing. Together with rows they cover
  // all 25 screen rows.
  std::vector<int> untouched;
};

// The widths add up to one row: 24 characters of name and release, 20 blanks and the 36 of the
// notice.
std::string TitleRow() {
  return "Brackenday  Release 5.00" + Blanks(20) + CopyrightNotice;
}
// Fills the row only for a name of 17 characters, blanks included: 27 + 17 + 36 = 80.
std::string NameRow(const std::string& name) {
  return Rule(27) + name + Rule(36);
}
std::string Top() {
  return "\xDA" + Rule(78) + "\xBF";
}
std::string Middle() {
  return "\xC3" + Rule(78) + "\xB4";
}
std::string Bottom() {
  return "\xC0" + Rule(78) + "\xD9";
}

// Both ends are included, so Rows(24, 25) gives two rows; a last below first gives none.
std::vector<int> Rows(int first, int last) {
  std::vector<int> r;
  for (int i = first; i <= last; ++i) r.push_back(i);
  return r;
}

// Takes a by value, so the append changes a copy and the caller's list stays as it was.
std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Frame PathFrame() {
  return {PathScreenImage,
          PathScreenImageLength,
          {{1, TitleRow()},
           {2, NameRow("  Path Function  ")},
           {20, Top()},
           {21, "\xB3" + Blanks(10) + "Use cursor control keys to move to the desired directory." +
                    Blanks(11) + "\xB3"},
           {22, "\xB3" + Blanks(16) + "Type  G  to go into the selected directory" + Blanks(20) +
                    "\xB3"},
           {23, Bottom()}},
          Concat(Rows(3, 19), Rows(24, 25))};
}

// The blank runs inside the box are the gaps before the "bytes." labels. They belong to the frame
// and are expected in its colours too.
Frame FileFrame() {
  return {FileScreenImage,
          FileScreenImageLength,
          {{1, TitleRow()},
           {2, NameRow("  File Function  ")},
           {3, Blanks(44) + "F9-UnZip Menu" + Blanks(3) + "F10-Zip Menu" + Blanks(8)},
           {19, Top()},
           {20, "\xB3" + Blanks(4) + "Files Selected =" + Blanks(11) + "bytes." + Blanks(3) +
                    "Available on volume =" + Blanks(10) + "bytes. " + "\xB3"},
           {21, Middle()},
           {22, "\xB3  Estimated ZIP file size = approx" + Blanks(12) + "bytes." + Blanks(9) +
                    "ESC - to exit" + Blanks(4) + "\xB3"},
           {23, Bottom()}},
          Concat(Rows(4, 18), Rows(24, 25))};
}

// Row 3 is drawn although it is blank, because its cells must turn yellow on blue; it therefore
// stands in rows and not in untouched. The separate blank runs in rows 20 and 22 follow the file
// frame's layout: Blanks(6) takes the place of its "bytes." label.
Frame ExtractFrame() {
  return {ExtractScreenImage,
          ExtractScreenImageLength,
          {{1, TitleRow()},
           {2, NameRow("  Extract Files  ")},
           {3, Blanks(80)},
           {19, Top()},
           {20, "\xB3" + Blanks(4) + "UNZIP Option =  " + Blanks(11) + Blanks(6) + Blanks(3) +
                    "Available on volume =" + Blanks(10) + "bytes. " + "\xB3"},
           {21, Middle()},
           {22, "\xB3    ZIPFILE =" + Blanks(21) + Blanks(12) + Blanks(6) + Blanks(9) +
                    " ESC- to Exit" + Blanks(4) + "\xB3"},
           {23, Bottom()}},
          Concat(Rows(4, 18), Rows(24, 25))};
}

class ScreenImagesTest : public ::testing::Test {
 protected:
  // Clears the whole screen in white on black, as a caller does first.
  void SetUp() override {
    // The tests share one console, and an earlier one may have left a smaller window or another
    // colour. Window and attribute are set before clearing so that all 2000 cells become white
    // blanks on black.
    SetWindow(1, 1, 80, 25);
    SetAttribute(WhiteOnBlack);
    ClearWindow();
  }
};

TEST_F(ScreenImagesTest, EachFrameDrawsItsRowsInYellowOnBlueAndLeavesTheOthers) {
  struct Named {
    const char* name;
    Frame frame;
  } frames[] = {{"path", PathFrame()}, {"file", FileFrame()}, {"extract", ExtractFrame()}};
  for (const Named& n : frames) {
    // Every frame starts from a blank screen again. Otherwise row 1, the same in all three frames,
    // could pass on the title the previous frame had drawn.
    SetUp();
    DrawScreenImage(n.frame.image, 0, n.frame.length);
    for (const auto& [row, text] : n.frame.rows) {
      // Stops at a mistyped expectation, which would otherwise look like a decoding error.
      ASSERT_EQ(text.size(), 80u) << n.name << " row " << row << " of the expectation";
      EXPECT_EQ(Row(row), text) << n.name << " row " << row;
      for (int c = 0; c < 80; ++c)
        EXPECT_EQ(AttrAt((row - 1) * 80 + c), YellowOnBlue)
            << n.name << " row " << row << " column " << c + 1;
    }
    for (int row : n.frame.untouched) {
      EXPECT_EQ(Row(row), Blanks(80)) << n.name << " row " << row;
      for (int c = 0; c < 80; ++c)
        EXPECT_EQ(AttrAt((row - 1) * 80 + c), WhiteOnBlack)
            << n.name << " row " << row << " column " << c + 1;
    }
  }
}

TEST_F(ScreenImagesTest, UntouchedRowsKeepWhatWasThere) {
  // Fills all 80 * 25 cells with a character and a colour that the frame does not use, so that
  // even a blank written into an untouched row would show.
  for (int cell = 0; cell < 2000; ++cell) {
    ScreenCells[2 * cell] = 'q';
    ScreenCells[2 * cell + 1] = 0x42;
  }
  DrawScreenImage(FileScreenImage, 0, FileScreenImageLength);
  EXPECT_EQ(Row(4), Rep('q', 80));
  EXPECT_EQ(Row(18), Rep('q', 80));
  // Cell 1439 is column 80 of row 18, the last one before the box begins on row 19.
  EXPECT_EQ(AttrAt(17 * 80 + 79), 0x42);
  EXPECT_EQ(Row(24), Rep('q', 80));
}

TEST_F(ScreenImagesTest, DecodingTheStatedLengthsEndsAtRow24Column1) {
  // The result is the cell where decoding would go on, counted from 0: 23 * 80 = 1840 is the first
  // cell of row 24.
  EXPECT_EQ(DecodeScreenImage(PathScreenImage, 0, PathScreenImageLength), 23 * 80);
  EXPECT_EQ(DecodeScreenImage(FileScreenImage, 0, FileScreenImageLength), 23 * 80);
  EXPECT_EQ(DecodeScreenImage(ExtractScreenImage, 0, ExtractScreenImageLength), 23 * 80);
}

TEST_F(ScreenImagesTest, TheExtractFrameHasTheFileFramesCodesInTheSamePlaces) {
  // Walk the file frame; codes and their operands must match byte for byte,
  // only literal characters may differ.
  int i = 0;
  while (i < FileScreenImageLength) {
    unsigned char code = FileScreenImage[i];
    // Code 25 is followed by a count, 26 by a count and a character; other bytes stand alone.
    // Operands have to be stepped over with their code, since a count may look like a code: 20
    // blanks are stored as 25, 19.
    int operands = code == 25 ? 1 : code == 26 ? 2 : 0;
    if (code < 28) {
      for (int k = 0; k <= operands; ++k)
        EXPECT_EQ(ExtractScreenImage[i + k], FileScreenImage[i + k]) << "byte " << i + k;
    } else {
      // A literal may differ but must not become a code, or the two images would no longer line up
      // from here on.
      EXPECT_GE(ExtractScreenImage[i], 28) << "byte " << i;
    }
    i += 1 + operands;
  }
}

TEST_F(ScreenImagesTest, RunsWriteOperandPlusOneCells) {
  // 17 sets the background to 1 and 14 the foreground to 14, which gives 0x1E without filling a
  // cell. The run 25, 0 then writes one blank, so decoding goes from cell 10 to 11.
  const unsigned char one[] = {17, 14, 25, 0};
  EXPECT_EQ(DecodeScreenImage(one, 10, 4), 11);
  EXPECT_EQ(CharAt(10), ' ');
  EXPECT_EQ(AttrAt(10), YellowOnBlue);
  EXPECT_EQ(AttrAt(11), WhiteOnBlack);

  // The largest count, 255, gives 256 cells: 100 to 355, with 356 as the result.
  const unsigned char many[] = {26, 255, 'x'};
  EXPECT_EQ(DecodeScreenImage(many, 100, 3), 356);
  for (int cell = 100; cell < 356; ++cell) ASSERT_EQ(CharAt(cell), 'x') << cell;
  EXPECT_EQ(AttrAt(100), 0x00);  // the attribute starts black on black
  EXPECT_EQ(CharAt(356), ' ');
  EXPECT_EQ(AttrAt(356), WhiteOnBlack);
}

TEST_F(ScreenImagesTest, BlinkToggleAndColourCodes) {
  // Yellow on blue, blink on: A; background green keeps blink: B; a
  // foreground code turns it off: C; toggling twice leaves it off: D.
  const unsigned char image[] = {17, 14, 27,  'A', 18, 'B', 12, 'C',
                                 27, 27, 'D', 15,  27, 27,  27, 'E'};
  DecodeScreenImage(image, 0, sizeof image);
  EXPECT_EQ(AttrAt(0), 0x9E);
  EXPECT_EQ(AttrAt(1), 0xAE);
  EXPECT_EQ(AttrAt(2), 0x2C);
  EXPECT_EQ(AttrAt(3), 0x2C);
  // Code 15 sets the foreground and clears blink, then three toggles leave it on: 0x80 + 0x20 +
  // 0x0F = 0xAF.
  EXPECT_EQ(AttrAt(4), 0xAF);
  for (int cell = 0; cell < 5; ++cell) EXPECT_EQ(CharAt(cell), "ABCDE"[cell]);
}

TEST_F(ScreenImagesTest, NextRowReturnsToTheRowStartAndLongRowsRunOn) {
  // From (5,2): 80 cells, 76 on row 2 and 4 running on to row 3; the next
  // row starts at (5,3), below where this image row began.
  const unsigned char image[] = {26, 79, '#', 24, 'Z'};
  // Cell 84, column 5 of row 2. The run fills cells 84 to 163, and code 24 goes to 84 + 80 = 164,
  // not to column 1, so the Z leaves 165 as the result.
  int start = 80 + 4;
  EXPECT_EQ(DecodeScreenImage(image, start, sizeof image), start + 80 + 1);
  EXPECT_EQ(CharAt(80 + 79), '#');
  EXPECT_EQ(CharAt(160 + 3), '#');
  EXPECT_EQ(CharAt(160 + 4), 'Z');
}

TEST_F(ScreenImagesTest, NothingIsWrittenPastTheBufferEnd) {
  const unsigned char image[] = {17, 14, 26, 255, 'x', 24, 24, 'y'};
  // Only 10 of the 256 cells fit, but the position goes on counting beyond the buffer. The two row
  // steps lead from the start to 2150, and the y, though not stored, makes it 2151.
  EXPECT_EQ(DecodeScreenImage(image, 1990, sizeof image), 1990 + 160 + 1);
  for (int cell = 1990; cell < 2000; ++cell) EXPECT_EQ(CharAt(cell), 'x');
  EXPECT_EQ(AttrAt(1999), YellowOnBlue);
  EXPECT_EQ(CharAt(1989), ' ');
}

TEST_F(ScreenImagesTest, ALengthEndsDecodingAndACutOffCodeIsNotCarriedOut) {
  DecodeScreenImage(PathScreenImage, 0, 2 + 10);  // colours and "Brackenday"
  EXPECT_EQ(Row(1).substr(0, 12), "Brackenday  ");
  EXPECT_EQ(AttrAt(9), YellowOnBlue);
  EXPECT_EQ(AttrAt(10), WhiteOnBlack);
  const unsigned char run[] = {26, 5, 'x'};
  // A length of 2 cuts off the run's character, so no cell is written and the position stays at
  // 300.
  EXPECT_EQ(DecodeScreenImage(run, 300, 2), 300);
  EXPECT_EQ(CharAt(300), ' ');
}

TEST_F(ScreenImagesTest, DrawingLeavesTheConsoleStateAlone) {
  SetWindow(40, 4, 80, 18);
  MoveTo(3, 4);
  SetAttribute(0x6E);
  DrawScreenImage(ExtractScreenImage, 0, ExtractScreenImageLength);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 4);
  // The cursor is relative to the window, whose corner is (40,4): (3,4) is screen column 40 + 2
  // and row 4 + 3.
  EXPECT_EQ(CursorScreenColumn(), 42);
  EXPECT_EQ(CursorScreenRow(), 7);
  EXPECT_EQ(CurrentAttribute(), 0x6E);
  // Window column 42 would be screen column 81, so the move is refused and the cursor keeps its
  // place.
  MoveTo(42, 1);  // still outside the 41-column window
  EXPECT_EQ(CursorScreenColumn(), 42);
  MoveTo(1, 1);
  EXPECT_EQ(CursorScreenColumn(), 40);
  EXPECT_EQ(CursorScreenRow(), 4);
}

TEST(ScreenTexts, NoticeAndCreditHaveTheirLengths) {
  // The title row of the frames relies on these 36 characters to come out at 80.
  EXPECT_EQ(std::string(CopyrightNotice).size(), 36u);
  EXPECT_EQ(std::string(RightsNotice).size(), 59u);
  EXPECT_EQ(std::string(RightsNotice).substr(0, 3), "   ");
  EXPECT_EQ(std::string(AuthorCredit).size(), 13u);
}

}  // namespace
