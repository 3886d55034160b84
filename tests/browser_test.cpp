// The "Path Function" directory browser as a user drives it: the scanned
// tree as lines, the highlight and its scrolling in the 16-row window, G on a
// line, the exit confirmation, and trees larger than the list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/session.h"

namespace {

using harness::Key;

using screen::FirstListRow;
constexpr const char* RootLine = "ROOT DIRECTORY                ";

// Names that sort in the order they are numbered.
std::string Numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d", prefix, n);
  return buf;
}

// A session on a fresh drive, bkd started from the build in start (below
// the root) and taken to the directory browser, whose window has 16 rows
// (ROOT DIRECTORY first).
class Browser : public scenario::Session {
 public:
  Browser() : Session("") {}

  void Start(const std::string& start = "") {
    StartBuilt(start);
    ASSERT_TRUE(screen::WaitStartScreen(term)) << term.Dump();
    term.Press(Key::Enter);
    // The cursor comes last, once the whole page has been drawn.
    ASSERT_TRUE(term.WaitFor([&] {
      return term.Text(1, FirstListRow, 30) == RootLine && term.CursorRow() == FirstListRow &&
             term.CursorColumn() == 1;
    })) << term.Dump();
  }

  // The text of window row row, as long as text.
  std::string Line(int row, std::size_t length) const {
    return term.Text(1, FirstListRow + row - 1, static_cast<int>(length));
  }
  // True when text stands highlighted on window row row, no other row of
  // the window is highlighted and the cursor waits in column 1 of that row.
  bool HighlightOn(int row, const std::string& text) const {
    if (Line(row, text.size()) != text || !Highlighted(row)) return false;
    for (int r = 1; r <= 16; ++r)
      if (r != row && Highlighted(r)) return false;
    return term.CursorRow() == FirstListRow + row - 1 && term.CursorColumn() == 1;
  }
  ::testing::AssertionResult WaitHighlight(int row, const std::string& text) {
    if (term.WaitFor([&] { return HighlightOn(row, text); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no highlight of " << text << " on window row " << row << "\n"
           << term.Dump();
  }
  // Line k of a list of numbered directories D001... below the root.
  static std::string NumberedLine(int line) {
    return line == 1 ? RootLine : "\\" + Numbered("D", line - 1);
  }
  // Waits until the window shows the numbered lines first to first + 15
  // (blank rows after last).
  ::testing::AssertionResult WindowShows(int first, int last) {
    auto matches = [&] {
      for (int row = 1; row <= 16; ++row) {
        int line = first + row - 1;
        std::string text = line > last ? std::string(5, ' ') : NumberedLine(line);
        if (Line(row, text.size()) != text) return false;
      }
      return true;
    };
    if (term.WaitFor(matches)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window is not lines " << first << " on\n"
                                         << term.Dump();
  }
  void MakeNumberedDirs(int count) const {
    for (int i = 1; i <= count; ++i) drive.MakeDir(Numbered("D", i));
  }
};

TEST(Browser, ShowsTheExampleTreeInScanOrderWithTheRootLineHighlighted) {
  Browser b;
  for (const char* dir :
       {"DOS", "UTIL/A/X", "UTIL/A/Y", "UTIL/B/Z/DEEP", "UTIL/C", "GAMES/G1", "GAMES/G2/G2A"})
    b.drive.MakeDir(dir);
  b.drive.MakeFile("COMMAND.COM", "x");
  b.Start();
  const std::vector<std::string> lines = {
      RootLine,           "\\DOS",        "\\GAMES",   "\\GAMES\\G1",  "\\GAMES\\G2",
      "\\GAMES\\G2\\G2A", "\\UTIL",       "\\UTIL\\A", "\\UTIL\\A\\X", "\\UTIL\\A\\Y",
      "\\UTIL\\B",        "\\UTIL\\B\\Z", "\\UTIL\\C"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int row = static_cast<int>(i) + 1;
    // The whole row: the line, then blanks (no DEEP, no COMMAND.COM).
    EXPECT_EQ(b.Line(row, 80), lines[i] + std::string(80 - lines[i].size(), ' ')) << b.term.Dump();
  }
  for (int row = static_cast<int>(lines.size()) + 1; row <= 16; ++row)
    EXPECT_EQ(b.Line(row, 80), std::string(80, ' '));
  // The root line is highlighted over its 30 characters only; the others are
  // light grey on black.
  EXPECT_TRUE(b.HighlightOn(1, RootLine));
  harness::Cell after = b.term.At(31, FirstListRow);
  EXPECT_EQ(after.bg, 0);
  harness::Cell other = b.term.At(2, FirstListRow + 1);
  EXPECT_EQ(other.fg, 7);
  EXPECT_EQ(other.bg, 0);
  // The frame: title, rule, the blue band on row 3, the help lines.
  EXPECT_EQ(b.term.Text(28, 2, 17), "  Path Function  ");
  EXPECT_EQ(b.term.At(1, 3).bg, 1);
  EXPECT_EQ(b.term.At(80, 3).bg, 1);
  EXPECT_EQ(b.term.Text(1, 3, 80), std::string(80, ' ')) << "no notice on a small tree";
  EXPECT_NE(b.term.Row(21).find("Use cursor control keys to move to the desired directory."),
            std::string::npos);
  EXPECT_NE(b.term.Row(22).find("Type  G  to go into the selected directory"), std::string::npos);
  EXPECT_EQ(b.term.Row(24), std::string(80, ' '));
  EXPECT_EQ(b.term.CursorRow(), FirstListRow);
  EXPECT_EQ(b.term.CursorColumn(), 1);
}

TEST(Browser, LeavesOutExtensionsReadOnlyDirectoriesAndWhatAFileHides) {
  Browser b;
  for (const char* dir : {"TOOLS.OLD/SUB", "UTIL/RO/SUB", "UTIL/A/A1", "UTIL/A/B2", "UTIL/A/C3",
                          "UTIL/B/X", "UTIL/B/Y", "UTIL/B/Z.D"})
    b.drive.MakeDir(dir);
  b.drive.MakeFile("UTIL/B/XNOTE", "");  // sorts between X and Y: Y is hidden
  ASSERT_EQ(chmod((b.drive.Path() + "/UTIL/RO").c_str(), 0555), 0);
  ASSERT_EQ(chmod((b.drive.Path() + "/UTIL/A/B2").c_str(), 0555), 0);  // ends the listing of A
  b.Start();
  const std::vector<std::string> lines = {RootLine,        "\\UTIL",    "\\UTIL\\A",
                                          "\\UTIL\\A\\A1", "\\UTIL\\B", "\\UTIL\\B\\X"};
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(b.Line(static_cast<int>(i) + 1, 80),
              lines[i] + std::string(80 - lines[i].size(), ' '))
        << b.term.Dump();
  EXPECT_EQ(b.Line(static_cast<int>(lines.size()) + 1, 80), std::string(80, ' ')) << b.term.Dump();
  chmod((b.drive.Path() + "/UTIL/RO").c_str(), 0755);
  chmod((b.drive.Path() + "/UTIL/A/B2").c_str(), 0755);
}

TEST(Browser, SixteenLinesNeverScroll) {
  Browser b;
  b.MakeNumberedDirs(15);
  b.Start();
  b.term.Press(Key::Down, 14);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D014"));
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(16, "\\D015"));
  EXPECT_TRUE(b.WindowShows(1, 16));
  b.term.Press(Key::Down, 3);  // the last line: nothing happens
  b.term.Press(Key::Up);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D014"));
  EXPECT_TRUE(b.WindowShows(1, 16));
}

TEST(Browser, SeventeenLinesScrollOnceAndEndOnRowSixteen) {
  Browser b;
  b.MakeNumberedDirs(16);
  b.Start();
  b.term.Press(Key::Down, 14);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D014"));
  EXPECT_TRUE(b.WindowShows(1, 17));
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D015"));
  EXPECT_TRUE(b.WindowShows(2, 17));
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(16, "\\D016"));
  EXPECT_TRUE(b.WindowShows(2, 17));
  // Up to the top: the list scrolls back once the highlight reaches row 2,
  // and only the root line is ever highlighted on row 1.
  b.term.Press(Key::Up, 14);
  ASSERT_TRUE(b.WaitHighlight(2, "\\D002"));
  EXPECT_TRUE(b.WindowShows(2, 17));
  b.term.Press(Key::Up);
  ASSERT_TRUE(b.WaitHighlight(2, "\\D001"));
  EXPECT_TRUE(b.WindowShows(1, 17));
  b.term.Press(Key::Up);
  ASSERT_TRUE(b.WaitHighlight(1, RootLine));
  b.term.Press(Key::Up, 2);
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(2, "\\D001"));
}

TEST(Browser, PageKeysOnAFortyLineList) {
  Browser b;
  b.MakeNumberedDirs(39);
  b.Start();
  b.term.Press(Key::PgDn);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D014"));  // line 15
  EXPECT_TRUE(b.WindowShows(1, 40));           // line 16 below it
  b.term.Press(Key::PgDn);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D028"));  // line 29
  EXPECT_TRUE(b.WindowShows(15, 40));
  b.term.Press(Key::PgDn);
  ASSERT_TRUE(b.WaitHighlight(16, "\\D039"));  // the last line, on row 16
  EXPECT_TRUE(b.WindowShows(25, 40));
  b.term.Press(Key::PgUp);
  ASSERT_TRUE(b.WaitHighlight(2, "\\D025"));  // line 26 on row 2
  EXPECT_TRUE(b.WindowShows(25, 40));
  b.term.Press(Key::PgUp, 2);
  ASSERT_TRUE(b.WaitHighlight(1, RootLine));
  EXPECT_TRUE(b.WindowShows(1, 40));
}

TEST(Browser, KeysThatMeanNothingChangeNothing) {
  Browser b;
  b.MakeNumberedDirs(3);
  b.Start();
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(2, "\\D001"));
  b.term.Type("Bbx1 ");
  b.term.Press(Key::Home);
  b.term.Press(Key::End);
  b.term.Press(Key::F1);
  b.term.Press(Key::F9);
  b.term.Press(Key::Left);
  b.term.Press(Key::Down);  // a marker: the next state
  ASSERT_TRUE(b.WaitHighlight(3, "\\D002"));
  EXPECT_TRUE(b.WindowShows(1, 4));
}

TEST(Browser, GOnTheRootGoesToTheRootOfTheDrive) {
  Browser b;
  b.drive.MakeDir("HOME/SUB");
  b.drive.MakeFile("ROOTFILE.TXT", "abc");
  b.Start("HOME/SUB");
  b.term.Type("G");
  ASSERT_TRUE(b.term.WaitForText(1, 3, "DIR = C:\\ ")) << b.term.Dump();
  EXPECT_TRUE(b.term.WaitForText(1, 4, "       ROOTFILE.TXT         3")) << b.term.Dump();
}

TEST(Browser, GOnAThirdLevelLineGoesIntoIt) {
  Browser b;
  b.drive.MakeDir("UTIL/A/X");
  b.drive.MakeFile("UTIL/A/X/INNER.DAT", "12345");
  b.Start();
  b.term.Press(Key::Down, 3);
  ASSERT_TRUE(b.WaitHighlight(4, "\\UTIL\\A\\X"));
  b.term.Type("g");
  ASSERT_TRUE(b.term.WaitForText(1, 3, "DIR = C:\\UTIL\\A\\X ")) << b.term.Dump();
  EXPECT_TRUE(b.term.WaitForText(1, 4, "          INNER.DAT         5")) << b.term.Dump();
}

TEST(Browser, NoDirectoriesChoosesTheRootWithoutAKey) {
  Browser b;
  b.drive.MakeFile("ONLY.TXT", "x");
  b.drive.MakeFile("NOEXT", "x");
  b.term.Start(harness::DistDir() + "/bkd", {}, {b.drive.DrivesEnv('C')}, b.drive.Path());
  ASSERT_TRUE(screen::WaitStartScreen(b.term)) << b.term.Dump();
  b.term.Press(Key::Enter);
  ASSERT_TRUE(b.term.WaitForText(1, 3, "DIR = C:\\ ")) << b.term.Dump();
  EXPECT_TRUE(b.term.WaitForAnywhere("ONLY.TXT")) << b.term.Dump();
}

TEST(Browser, EscThenNKeepsTheHighlightAndEscThenYEnds) {
  Browser b;
  b.MakeNumberedDirs(20);
  b.Start();
  b.term.Press(Key::Down, 16);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D016"));
  b.term.Press(Key::Esc);
  ASSERT_TRUE(b.term.WaitForText(50, 7, "Exit Brackenday ??  Y or N")) << b.term.Dump();
  EXPECT_EQ(b.term.At(50, 7).fg, 14);
  EXPECT_EQ(b.term.At(50, 7).bg, 1);
  b.term.Type("x");
  b.term.Press(Key::Down);  // ignored while the question stands
  b.term.Type("n");
  ASSERT_TRUE(b.term.WaitForText(50, 7, std::string(26, ' '))) << b.term.Dump();
  EXPECT_EQ(b.term.At(50, 7).bg, 0);
  EXPECT_TRUE(b.HighlightOn(15, "\\D016"));
  EXPECT_TRUE(b.WindowShows(3, 21));
  b.term.Press(Key::Down);
  ASSERT_TRUE(b.WaitHighlight(15, "\\D017"));
  b.term.Press(Key::Esc);
  ASSERT_TRUE(b.term.WaitForText(50, 7, "Exit Brackenday ??  Y or N")) << b.term.Dump();
  b.term.Type("Y");
  EXPECT_EQ(b.term.WaitExit(), 0);
}

TEST(Browser, ATreeLargerThanTheListIsCutAndSaysSo) {
  Browser b;
  b.MakeNumberedDirs(230);
  b.Start();
  EXPECT_EQ(b.term.Text(1, 3, 63),
            " Directory list full - only the first 198 directories are shown")
      << b.term.Dump();
  EXPECT_EQ(b.term.At(2, 3).fg, 14);
  EXPECT_EQ(b.term.At(2, 3).bg, 1);
  EXPECT_EQ(b.term.At(80, 3).bg, 1);
  b.term.Press(Key::PgDn, 15);  // far past the end
  ASSERT_TRUE(b.WaitHighlight(16, "\\D198"));
  EXPECT_TRUE(b.WindowShows(184, 199));
  b.term.Type("G");
  ASSERT_TRUE(b.term.WaitForText(1, 3, "DIR = C:\\D198 ")) << b.term.Dump();
}

TEST(Browser, ALongPathIsShortenedOnScreenButChosenWhole) {
  Browser b;
  std::string a(60, 'a'), c(50, 'c');
  b.drive.MakeDir(a + "/" + c);
  b.drive.MakeFile(a + "/" + c + "/DEEP.TXT", "1");
  b.Start();
  b.term.Press(Key::Down, 2);
  std::string whole = "\\" + a + "\\" + c;
  std::string shown = whole.substr(0, 37) + "..." + whole.substr(whole.size() - 37);
  ASSERT_TRUE(b.WaitHighlight(3, shown));
  EXPECT_EQ(b.Line(3, 80), shown + "   ");
  b.term.Type("G");
  ASSERT_TRUE(b.term.WaitForAnywhere("DEEP.TXT")) << b.term.Dump();
}

}  // namespace
