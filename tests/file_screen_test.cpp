// The "File Function" screen as a user drives it: the list of a directory,
// the highlight and its scrolling in the 15-row window, tagging with the
// totals, the help line, Q, the exit confirmation, an empty directory and a
// directory holding more files than the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/session.h"

namespace {

using harness::Key;

using screen::FirstListRow;

// Names that sort in the order they are numbered.
std::string Numbered(const char* prefix, int n, const char* suffix) {
  // 32 bytes are ample for the names used here: "F", 1 and ".DAT" give F001.DAT, eight characters.
  // A longer result would be cut by snprintf, not overrun. The zero padding to three digits keeps
  // text order equal to number order up to 999.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d%s", prefix, n, suffix);
  return buf;
}

// A list row as the screen shows it: tag, two blanks, name, size.
std::string EntryRow(const std::string& name, long long size, bool tagged = false) {
  // The parts add up to the 29 columns of a list row: 2 for the tag, 2 blanks, 15 for the name and
  // 10 for the size, both right-aligned. The padding counts are unsigned, so a name over 15
  // characters or a size over 10 digits would wrap to a huge count and make the string constructor
  // throw. Callers pass the name as it is displayed, already shortened.
  std::string sizeText = std::to_string(size);
  return std::string(tagged ? " \x10" : "  ") + "  " + std::string(15 - name.size(), ' ') + name +
         std::string(10 - sizeText.size(), ' ') + sizeText;
}

// A session on a fresh drive, bkd started from the build in a directory of
// it, with the numbered files and the window, highlight and totals checks of
// the file screen.
class FileScreen : public scenario::Session {
 public:
  FileScreen() : Session("") {}

  void Start(const std::string& start = "") { StartBuilt(start); }
  void MakeNumberedFiles(const std::string& dir, int count) const {
    // File number i is i bytes long, so name and size both identify an entry, and the byte total
    // of n tagged files is n(n+1)/2.
    for (int i = 1; i <= count; ++i) drive.MakeFileOfSize(dir + "/" + Numbered("F", i, ".DAT"), i);
  }
  // Builds the untagged form of the row. A test that expects a tagged numbered file has to call
  // the free EntryRow with true instead.
  static std::string NumberedRow(int entry) {
    return ::EntryRow(Numbered("F", entry, ".DAT"), entry);
  }

  // Waits until the window shows the numbered entries first to first + 14
  // (blank rows after last).
  ::testing::AssertionResult WindowShows(int first, int last) {
    // All fifteen rows must match in the same pass, so a half-scrolled window does not count. Rows
    // past the last entry must be fully blank, which also catches leftovers of an earlier page.
    // For first 186 and last 200, row 15 is entry 200 and no blank row is expected.
    auto matches = [&] {
      for (int row = 1; row <= 15; ++row) {
        int entry = first + row - 1;
        if (ListRow(row) != (entry > last ? std::string(29, ' ') : NumberedRow(entry)))
          return false;
      }
      return true;
    };
    if (term.WaitFor(matches)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "window is not entries " << first << " on\n"
                                         << term.Dump();
  }
};

// TEST is used rather than TEST_F, so the suite name does not make the class a fixture. Each test
// builds its own session and can create its files before Start.
TEST(FileScreen, FrameDirLineHelpLineAndFirstPage) {
  FileScreen s;
  s.drive.MakeFile("WORK/AUTOEXEC.BAT", "1234567890");
  s.drive.MakeFile("WORK/A.TXT", "");
  s.drive.MakeDir("WORK/SUBDIR");
  s.drive.MakeFile("WORK/.hidden", "x");
  // Shown as its first 14 characters and a tilde, 15 in all. It also proves the case-blind order:
  // in plain byte order a lower-case name would come after A.TXT and AUTOEXEC.BAT.
  s.drive.MakeFile("WORK/a-very-long-host-file-name.txt", "abc");
  s.Start();
  s.ToFileScreen("WORK");
  // Entries in the directory service's order (sorted ignoring case), only
  // ordinary files, names right-aligned in 15 columns.
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("a-very-long-ho~", 3))) << s.term.Dump();
  EXPECT_EQ(s.ListRow(2), EntryRow("A.TXT", 0));
  // Right alignment in columns 5 to 19 puts the five characters of A.TXT at column 15 and the
  // twelve of AUTOEXEC.BAT at column 8.
  EXPECT_EQ(s.term.Text(15, 5, 5), "A.TXT");
  EXPECT_EQ(s.ListRow(3), EntryRow("AUTOEXEC.BAT", 10));
  EXPECT_EQ(s.term.Text(8, 6, 12), "AUTOEXEC.BAT");
  // A blank fourth row shows that the subdirectory and the dot file were left out.
  EXPECT_EQ(s.ListRow(4), std::string(29, ' '));
  EXPECT_EQ(s.term.At(29, 4).bg, 6) << "the highlight covers the 29 characters";
  EXPECT_EQ(s.term.At(30, 4).bg, 0);
  EXPECT_EQ(s.term.At(5, 5).fg, 7);
  EXPECT_EQ(s.term.At(5, 5).bg, 0);
  // Frame, DIR line, free space, blank totals.
  EXPECT_EQ(s.term.Text(28, 2, 17), "  File Function  ");
  EXPECT_EQ(s.term.Text(1, 3, 14), "DIR = C:\\WORK ");
  EXPECT_EQ(s.term.At(1, 3).fg, 14);
  EXPECT_EQ(s.term.At(1, 3).bg, 1);
  EXPECT_EQ(s.term.Text(45, 3, 13), "F9-UnZip Menu");
  // The amount of free space is not set by the test, so just its form is checked: some digit, and
  // a blank at the end of the field.
  std::string free = s.term.Text(63, 20, 10);
  EXPECT_EQ(free.back(), ' ');
  EXPECT_NE(free.find_first_of("0123456789"), std::string::npos) << free;
  // Before the first tagging the totals are blank, not zero. Later tests rely on this difference
  // to tell "never tagged" from "tagged and cleared".
  EXPECT_EQ(s.Count(), "   ");
  EXPECT_EQ(s.Bytes(), std::string(11, ' '));
  EXPECT_EQ(s.Estimate(), std::string(12, ' '));
  // Help line: yellow text, the action word blinking from column 71.
  EXPECT_EQ(
      s.term.Text(1, 24, 80),
      " Spacebar = (un)Select \xC4 S = Select all \xC4 U = Unselect all \xC4 B = Begin  ZIPPING ");
  EXPECT_EQ(s.term.At(2, 24).fg, 14);
  EXPECT_FALSE(s.term.At(2, 24).blink);
  // The action field is ten wide from column 71. ZIPPING has two blanks before it, so column 73 is
  // its first letter; UNZIPPING has one, so there it is column 72.
  EXPECT_EQ(s.term.At(73, 24).fg, 14);
  EXPECT_TRUE(s.term.At(73, 24).blink);
  EXPECT_EQ(s.term.At(73, 24).bg, 0);
  // Row 25 stays empty here; it is where the notice about a cut list appears.
  EXPECT_EQ(s.term.Text(1, 25, 80), std::string(80, ' '));
}

TEST(FileScreen, EmptyDirectorySaysSoAndGoesBackToTheStartScreen) {
  FileScreen s;
  s.drive.MakeDir("HOME");
  // A directory that holds just a subdirectory counts as empty, since the list takes ordinary
  // files.
  s.drive.MakeDir("EMPTY/SUB");
  s.Start("HOME");
  s.ToFileScreen("EMPTY");
  ASSERT_TRUE(s.term.WaitForText(1, 4, "NO FILES FOUND - HIT RETURN ")) << s.term.Dump();
  // The message is 28 characters long from column 1, so the input cursor waits at column 29, where
  // the typed text is then echoed.
  EXPECT_TRUE(s.term.WaitFor([&] {
    return s.term.CursorColumn() == 29 && s.term.CursorRow() == 4;
  })) << s.term.CursorColumn()
      << "," << s.term.CursorRow();
  s.term.Type("xyz");
  ASSERT_TRUE(s.term.WaitForText(29, 4, "xyz")) << "typed with echo\n" << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitForText(screen::DrivePrompt.column, screen::DrivePrompt.row,
                                 "Select Drive?? A,B,C,D,E  [return for C:\\] "))
      << s.term.Dump();
  // The next pass starts from scratch.
  s.ToFileScreen("EMPTY");
}

TEST(FileScreen, OneFileMovesNowhereButTagsAndUntags) {
  FileScreen s;
  s.drive.MakeFile("ONE/ONLY.TXT", std::string(100, 'x'));
  s.Start();
  s.ToFileScreen("ONE");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("ONLY.TXT", 100)));
  // Four moves are sent without a wait, as none of them should change the screen. The Space that
  // follows proves it: the tag must appear on row 1.
  s.term.Press(Key::Down);
  s.term.Press(Key::Up);
  s.term.Press(Key::PgDn);
  s.term.Press(Key::PgUp);
  s.term.Type(" ");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("ONLY.TXT", 100, true)));
  // A .TXT file is estimated at 35 percent, so 100 bytes give 35.
  ASSERT_TRUE(s.WaitTotals("  1", "       100 ", "        35  "));
  EXPECT_EQ(s.ListRow(2), std::string(29, ' '));
  s.term.Type(" ");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("ONLY.TXT", 100)));
  // After untagging, count and bytes read zero, but the estimate goes back to blanks.
  ASSERT_TRUE(s.WaitTotals("  0", "         0 ", std::string(12, ' ')));
}

TEST(FileScreen, FifteenFilesFitOnePage) {
  FileScreen s;
  s.MakeNumberedFiles("MANY", 15);
  s.Start();
  s.ToFileScreen("MANY");
  ASSERT_TRUE(s.WaitHighlight(1, FileScreen::NumberedRow(1)));
  EXPECT_TRUE(s.WindowShows(1, 15));
  s.term.Press(Key::Down, 14);
  ASSERT_TRUE(s.WaitHighlight(15, FileScreen::NumberedRow(15)));
  s.term.Press(Key::Down, 2);  // the last entry: nothing happens
  // Waiting for row 15 again would succeed at once and prove nothing. The Up shows that the two
  // extra Downs were not remembered: one step back from 15 must be 14.
  s.term.Press(Key::Up);
  ASSERT_TRUE(s.WaitHighlight(14, FileScreen::NumberedRow(14)));
  EXPECT_TRUE(s.WindowShows(1, 15));
}

TEST(FileScreen, ThirtyFilesPageDownAndUp) {
  FileScreen s;
  s.MakeNumberedFiles("MANY", 30);
  s.Start();
  s.ToFileScreen("MANY");
  ASSERT_TRUE(s.WaitHighlight(1, FileScreen::NumberedRow(1)));
  s.term.Press(Key::PgDn);
  // PgDn moves 14 entries, from 1 to 15. The window scrolls just far enough to keep one later
  // entry below the highlight, so it starts at 2 and entry 15 is on row 14.
  ASSERT_TRUE(s.WaitHighlight(14, FileScreen::NumberedRow(15)));
  EXPECT_TRUE(s.WindowShows(2, 30));
  s.term.Press(Key::PgUp);
  // PgUp from entry 15 lands on entry 2, not 1: one earlier entry stays visible above the
  // highlight, and a further Up is needed to reach the first.
  ASSERT_TRUE(s.WaitHighlight(2, FileScreen::NumberedRow(2)));
  EXPECT_TRUE(s.WindowShows(1, 30));
  s.term.Press(Key::Up);
  ASSERT_TRUE(s.WaitHighlight(1, FileScreen::NumberedRow(1)));
  s.term.Press(Key::PgDn, 2);
  // Two pages from entry 1 go to 15 and then 29. The window is then at its last position, 16 to
  // 30.
  ASSERT_TRUE(s.WaitHighlight(14, FileScreen::NumberedRow(29)));
  EXPECT_TRUE(s.WindowShows(16, 30));
  s.term.Press(Key::PgDn);
  // One entry is left, so this PgDn stops at 30 and the window does not move.
  ASSERT_TRUE(s.WaitHighlight(15, FileScreen::NumberedRow(30)));
  EXPECT_TRUE(s.WindowShows(16, 30));
  // Up through the scrolled list keeps one earlier entry above the
  // highlight.
  s.term.Press(Key::Up, 14);
  // 30 less 14 is 16. The window stays at 16 to 30 until the highlight is on entry 17, row 2; the
  // last Up scrolls it to start at 15, so entry 16 is on row 2 as well.
  ASSERT_TRUE(s.WaitHighlight(2, FileScreen::NumberedRow(16)));
  EXPECT_TRUE(s.WindowShows(15, 30));
}

TEST(FileScreen, TagsAndTotalsWithSpaceSAndU) {
  FileScreen s;
  s.drive.MakeFileOfSize("TOT/PROG.EXE", 12345);
  s.drive.MakeFileOfSize("TOT/README.TXT", 50);
  s.drive.MakeFileOfSize("TOT/ZIPLIST.BAK", 1000);
  s.Start();
  s.ToFileScreen("TOT");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("PROG.EXE", 12345)));
  s.term.Type(" ");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("PROG.EXE", 12345, true)));
  // An .EXE file is estimated at 55 percent: 12345 bytes give 6789.75, shown without the fraction.
  ASSERT_TRUE(s.WaitTotals("  1", "     12345 ", "      6789  "));
  EXPECT_EQ(s.term.At(40, 22).fg, 14);
  EXPECT_EQ(s.term.At(40, 22).bg, 1);
  // ZIPLIST.BAK counts 100 percent: ZIP comes first in its name.
  s.term.Press(Key::Down, 2);
  s.term.Type(" ");
  ASSERT_TRUE(s.WaitHighlight(3, EntryRow("ZIPLIST.BAK", 1000, true)));
  ASSERT_TRUE(s.WaitTotals("  2", "     13345 ", "      7789  "));
  // S tags the rest; the highlight stays.
  s.term.Type("s");
  // README.TXT adds 35 percent of 50, or 17.5. The sum is 6789.75 + 1000 + 17.5 = 7807.25.
  // Fractions are kept in the running total and cut on display; cutting them for each file would
  // give 7806.
  ASSERT_TRUE(s.WaitTotals("  3", "     13395 ", "      7807  "));
  ASSERT_TRUE(s.WaitHighlight(3, EntryRow("ZIPLIST.BAK", 1000, true)));
  EXPECT_EQ(s.ListRow(1), EntryRow("PROG.EXE", 12345, true));
  EXPECT_EQ(s.ListRow(2), EntryRow("README.TXT", 50, true));
  // S again changes nothing; Down on the last entry does nothing.
  s.term.Type("S");
  s.term.Press(Key::Down);
  s.term.Press(Key::Up);
  // Reaching row 2 after Down and Up shows that the Down on row 3 was ignored.
  ASSERT_TRUE(s.WaitHighlight(2, EntryRow("README.TXT", 50, true)));
  EXPECT_EQ(s.Count(), "  3");
  // U clears every tag and brings the totals back to zero.
  s.term.Type("U");
  ASSERT_TRUE(s.WaitTotals("  0", "         0 ", std::string(12, ' ')));
  ASSERT_TRUE(s.WaitHighlight(2, EntryRow("README.TXT", 50)));
  EXPECT_EQ(s.ListRow(1), EntryRow("PROG.EXE", 12345));
  EXPECT_EQ(s.ListRow(3), EntryRow("ZIPLIST.BAK", 1000));
}

TEST(FileScreen, UnzipShowsTheMarkerInTheEstimateField) {
  FileScreen s;
  s.drive.MakeFileOfSize("TOT/PROG.EXE", 12345);
  s.Start();
  s.ToFileScreen("TOT", true);
  ASSERT_TRUE(s.term.WaitForText(71, 24, " UNZIPPING")) << s.term.Dump();
  EXPECT_TRUE(s.term.At(72, 24).blink);
  s.term.Type(" ");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("PROG.EXE", 12345, true)));
  // When unzipping, count and bytes are still added up, but the estimate field holds a fixed
  // marker of the same 12 columns.
  ASSERT_TRUE(s.WaitTotals("  1", "     12345 ", "   *  *  *  "));
}

TEST(FileScreen, QGoesBackToTheStartScreen) {
  FileScreen s;
  s.drive.MakeFile("HOME/H.TXT", "h");
  s.drive.MakeFile("WORK/W.TXT", "w");
  s.Start("HOME");
  s.ToFileScreen("WORK");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("W.TXT", 1)));
  s.term.Type("q");
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  // Going back with Q leaves the chosen action as it was.
  EXPECT_TRUE(s.term.WaitForText(24, 6, "Current action is   PKZIP.EXE")) << s.term.Dump();
  // A second pass lists the tree again and reaches the other directory.
  s.ToFileScreen("HOME");
  ASSERT_TRUE(s.WaitHighlight(1, EntryRow("H.TXT", 1)));
}

TEST(FileScreen, EscThenNKeepsTheListAndEscThenYEnds) {
  FileScreen s;
  s.MakeNumberedFiles("MANY", 20);
  s.Start();
  s.ToFileScreen("MANY");
  s.term.Press(Key::Down, 3);
  ASSERT_TRUE(s.WaitHighlight(4, FileScreen::NumberedRow(4)));
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.term.WaitForText(50, 7, "Exit Brackenday ??  Y or N")) << s.term.Dump();
  EXPECT_EQ(s.term.At(50, 7).fg, 14);
  EXPECT_EQ(s.term.At(50, 7).bg, 1);
  // Both keys have a meaning in the list, Q to leave and Space to tag. The question must swallow
  // them and wait for Y or N.
  s.term.Type("q ");
  s.term.Type("N");
  // The question is 26 characters long, and all of it has to be wiped once N is typed.
  ASSERT_TRUE(s.term.WaitForText(50, 7, std::string(26, ' '))) << s.term.Dump();
  ASSERT_TRUE(s.WaitHighlight(4, FileScreen::NumberedRow(4)));
  EXPECT_EQ(s.Count(), "   ") << "the Space typed during the question did nothing";
  // The highlight looks the same before and after the question, so a Down is needed to show that
  // the list takes keys again and goes on from entry 4.
  s.term.Press(Key::Down);
  ASSERT_TRUE(s.WaitHighlight(5, FileScreen::NumberedRow(5)));
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.term.WaitForText(50, 7, "Exit Brackenday ??  Y or N")) << s.term.Dump();
  s.term.Type("y");
  EXPECT_EQ(s.term.WaitExit(), 0);
}

TEST(FileScreen, AnOptionMenuLeftWithEscKeepsTheHighlight) {
  FileScreen s;
  s.MakeNumberedFiles("MANY", 20);
  s.Start();
  s.ToFileScreen("MANY");
  s.term.Press(Key::Down, 3);
  ASSERT_TRUE(s.WaitHighlight(4, FileScreen::NumberedRow(4)));
  s.term.Press(Key::F9);
  ASSERT_TRUE(s.term.WaitForText(40, 5, "\xB3        UNZIP Option Menu")) << s.term.Dump();
  s.term.Press(Key::Esc);
  // Ten blanks where the menu's border and title were mean that the menu has been taken off the
  // screen.
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(40, 5, 10) == std::string(10, ' '); }))
      << s.term.Dump();
  ASSERT_TRUE(s.WaitHighlight(4, FileScreen::NumberedRow(4)));
  s.term.Press(Key::Down);
  ASSERT_TRUE(s.WaitHighlight(5, FileScreen::NumberedRow(5)));
  // Opening the UNZIP menu is enough to switch the action, even when it is left with Esc; the
  // screen was entered for zipping.
  EXPECT_EQ(screen::HelpActionText(s.term), " UNZIPPING");
}

TEST(FileScreen, MoreFilesThanTheListHoldsAreCutAndSaidSo) {
  FileScreen s;
  // Five files more than the limit of 200, so F201 to F205 must not turn up in the list or the
  // totals.
  s.MakeNumberedFiles("HUGE", 205);
  s.Start();
  s.ToFileScreen("HUGE");
  ASSERT_TRUE(s.WaitHighlight(1, FileScreen::NumberedRow(1)));
  EXPECT_EQ(s.term.Text(3, 25, 53), "Only the first 200 files of this directory are listed")
      << s.term.Dump();
  EXPECT_EQ(s.term.At(3, 25).fg, 14);
  // Pages of 14 reach 197 after fourteen presses and stop at 200 on the fifteenth; the sixteenth
  // has nowhere to go.
  s.term.Press(Key::PgDn, 16);  // far past the end
  ASSERT_TRUE(s.WaitHighlight(15, FileScreen::NumberedRow(200)));
  EXPECT_TRUE(s.WindowShows(186, 200));
  s.term.Type("S");
  // 1 + 2 + ... + 200 bytes, at 60 percent.
  ASSERT_TRUE(s.WaitTotals("200", "     20100 ", "     12060  "));
  // S also tags entries outside the window and leaves both highlight and scrolling alone.
  ASSERT_TRUE(s.WaitHighlight(15, EntryRow("F200.DAT", 200, true)));
}

}  // namespace

namespace {

TEST(FileScreen, AfterAShellFromAMenuTheHighlightStartsAgainOnEntryOne) {
  FileScreen s;
  s.MakeNumberedFiles("MANY", 20);
  s.Start();
  s.ToFileScreen("MANY");
  s.term.Press(Key::Down, 5);
  ASSERT_TRUE(s.WaitHighlight(6, FileScreen::NumberedRow(6)));
  s.term.Press(Key::F10);
  ASSERT_TRUE(s.term.WaitForText(40, 5, "\xB3         ZIP Option Menu")) << s.term.Dump();
  s.term.Type("7");
  ASSERT_TRUE(s.term.WaitForAnywhere("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
  // An empty command quits the shell and returns to the menu it was started from, not to the list.
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitForText(40, 5, "\xB3         ZIP Option Menu")) << s.term.Dump();
  // The repainted screen: the full directory, the totals written as zeros.
  EXPECT_TRUE(s.term.WaitForText(1, 3, "DIR = C:\\MANY "));
  // Nothing was tagged before the shell, yet the totals now show zeros where a first visit shows
  // blanks.
  ASSERT_TRUE(s.WaitTotals("  0", "         0 ", std::string(12, ' ')));
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.WaitHighlight(1, FileScreen::NumberedRow(1)));
  // Moving on from entry 1 proves that the stored position was reset along with the painted
  // highlight; otherwise Down would go to entry 7.
  s.term.Press(Key::Down);
  ASSERT_TRUE(s.WaitHighlight(2, FileScreen::NumberedRow(2)));
  // A later menu left with Esc puts the cursor back on the highlight.
  s.term.Press(Key::F9);
  ASSERT_TRUE(s.term.WaitForText(40, 5, "\xB3        UNZIP Option Menu")) << s.term.Dump();
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.WaitHighlight(2, FileScreen::NumberedRow(2)));
  s.term.Press(Key::Down);
  ASSERT_TRUE(s.WaitHighlight(3, FileScreen::NumberedRow(3)));
}

TEST(FileScreen, ADirectoryEmptiedDuringAShellSendsTheUserBack) {
  FileScreen s;
  s.drive.MakeFile("GONE/ONLY.TXT", "x");
  s.Start();
  s.ToFileScreen("GONE");
  s.term.Press(Key::F10);
  ASSERT_TRUE(s.term.WaitForText(40, 5, "\xB3         ZIP Option Menu")) << s.term.Dump();
  s.term.Type("7");
  ASSERT_TRUE(s.term.WaitForAnywhere("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
  // The file has to go while the shell prompt is waiting. The list was read before that, so the
  // loss is noticed when the directory is read again on return.
  std::remove((s.drive.Path() + "/GONE/ONLY.TXT").c_str());
  s.term.Press(Key::Enter);
  // With nothing left to list, the empty-directory message takes the place of the return to the
  // menu, and Enter leads to the start screen as it does for a directory that was empty from the
  // beginning.
  ASSERT_TRUE(s.term.WaitForText(1, 4, "NO FILES FOUND - HIT RETURN ")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
}

}  // namespace
