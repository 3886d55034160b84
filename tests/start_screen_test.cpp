// The start screen as a user meets it: bkd on a pseudo-terminal with a
// temporary drive, keys typed, the screen read back with its colours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "screens/screen_images.h"
#include "tests/harness/harness.h"
#include "tests/session.h"

using harness::Key;
using harness::TempDrive;
using harness::Terminal;

namespace {

constexpr int Yellow = 14, Blue = 1, Black = 0;
const std::string Prompt = "Select Drive?? A,B,C,D,E  [return for ";

// bkd started in a directory of drive C (a temporary drive), with more
// drives mapped as given.
struct Bkd : scenario::Session {
  Bkd() : Session("") {}
  TempDrive& c = drive;

  void Start(const std::string& cwd = "", const std::string& moreDrives = "") {
    if (!cwd.empty()) c.MakeDir(cwd);
    StartBuilt(cwd, moreDrives);
  }

  // True once the start screen stands complete and waits for a key.
  bool WaitStartScreen(const std::string& drive = "C:\\") {
    return term.WaitFor([&] {
      return screen::TextAt(term, screen::DrivePrompt, static_cast<int>(Prompt.size()) + 5) ==
                 Prompt + drive + "] " &&
             term.Text(24, 6, 18) == "Current action is " && term.Text(27, 7, 8) == "Perform " &&
             term.CursorColumn() == 29 && term.CursorRow() == 10;
    });
  }

  // True once the confirmation of drive has been shown on row 10.
  bool WaitConfirmed(const std::string& drive) {
    std::string text = drive + "   is now current";
    return term.WaitForSeen([&] {
      return term.Text(29, 10, static_cast<int>(text.size())) == text &&
             term.At(29, 10).fg == Yellow && term.At(29, 10).bg == Black;
    });
  }
};

// Every cell of text at (column, row) is the given character in the colours.
void ExpectText(const Terminal& t, int column, int row, const std::string& text, int fg, int bg) {
  EXPECT_EQ(t.Text(column, row, static_cast<int>(text.size())), text) << "row " << row << "\n"
                                                                      << t.Dump();
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    harness::Cell cell = t.At(column + i, row);
    ASSERT_EQ(cell.fg, fg) << "column " << column + i << ", row " << row;
    ASSERT_EQ(cell.bg, bg) << "column " << column + i << ", row " << row;
    ASSERT_FALSE(cell.blink) << "column " << column + i << ", row " << row;
  }
}

std::string Repeat(char c, int n) {
  return std::string(static_cast<size_t>(n), c);
}

const char* ActionRow6(bool zip) {
  return zip ? "Current action is   PKZIP.EXE   " : "Current action is PKUNZIP.EXE   ";
}
const char* ActionRow7(bool zip) {
  return zip ? "Perform  ZIP  functions" : "Perform UNZIP functions";
}

// The two action rows for ZIP and for UNZIP.
void ExpectAction(const Terminal& t, bool zip) {
  ExpectText(t, 24, 6, ActionRow6(zip), Yellow, Black);
  ExpectText(t, 27, 7, ActionRow7(zip), Yellow, Black);
}

// Waits until both action rows show the action and the cursor is back at (29,10).
bool WaitAction(Terminal& t, bool zip) {
  return t.WaitFor([&] {
    return screen::CurrentActionLine(t) == ActionRow6(zip) &&
           t.Text(27, 7, 23) == ActionRow7(zip) && t.CursorColumn() == 29 && t.CursorRow() == 10;
  });
}

}  // namespace

TEST(StartScreen, LayoutTextsAndColours) {
  Bkd bkd;
  bkd.Start();
  ASSERT_TRUE(bkd.WaitStartScreen()) << bkd.term.Dump();
  const Terminal& t = bkd.term;

  struct Row {
    int column, row;
    std::string text;
    int fg, bg;
  } rows[] = {
      {1, 1, "Brackenday  Release 5.00" + Repeat(' ', 20), Yellow, Blue},
      {1, 2, Repeat('\xC4', 27) + "  Path Function  " + Repeat('\xC4', 36), Yellow, Blue},
      {1, 3, Repeat(' ', 80), Yellow, Blue},
      {24, 6, "Current action is   PKZIP.EXE   ", Yellow, Black},
      {27, 7, "Perform  ZIP  functions", Yellow, Black},
      {19, 8, " Use space-bar to toggle current action", Yellow, Black},
      {screen::DrivePrompt.column, screen::DrivePrompt.row, Prompt + "C:\\] ", Yellow, Black},
      {1, 20, "\xDA" + Repeat('\xC4', 78) + "\xBF", Yellow, Blue},
      {1, 21, "\xB3" + Repeat(' ', 8) + std::string(RightsNotice) + Repeat(' ', 11) + "\xB3",
       Yellow, Blue},
      {1, 22,
       "\xB3" + Repeat(' ', 5) + "Brackenday - for use with PKUNZIP.EXE and PKZIP.EXE   " +
           std::string(AuthorCredit) + Repeat(' ', 6) + "\xB3",
       Yellow, Blue},
      {1, 23, "\xC0" + Repeat('\xC4', 78) + "\xD9", Yellow, Blue},
  };
  for (const Row& r : rows) ExpectText(t, r.column, r.row, r.text, r.fg, r.bg);
  EXPECT_EQ(std::string(RightsNotice).size(), 59u);
  EXPECT_EQ(std::string(AuthorCredit).size(), 13u);

  // Row 1 is yellow on blue to its end; the rows between stay blank on black.
  for (int c = 45; c <= 80; ++c) EXPECT_EQ(t.At(c, 1).bg, Blue) << c;
  for (int row : {4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 25}) {
    EXPECT_EQ(t.Row(row), Repeat(' ', 80)) << "row " << row << "\n" << t.Dump();
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(t.At(c, row).bg, Black) << c << "," << row;
  }
  EXPECT_EQ(t.CursorColumn(), 29);
  EXPECT_EQ(t.CursorRow(), 10);
}

TEST(StartScreen, SpaceTogglesTheActionAndBack) {
  Bkd bkd;
  bkd.Start();
  ASSERT_TRUE(bkd.WaitStartScreen()) << bkd.term.Dump();
  ExpectAction(bkd.term, true);
  for (bool zip : {false, true, false, true}) {
    bkd.term.Type(" ");
    ASSERT_TRUE(WaitAction(bkd.term, zip)) << bkd.term.Dump();
    ExpectAction(bkd.term, zip);
  }
}

TEST(StartScreen, DriveLettersInEitherCaseAndEnterChooseTheDrive) {
  TempDrive d, e;
  struct Case {
    std::string key;
    std::string cwd;  // start directory on C
    std::string shown;
  } cases[] = {
      {"\r", "", "C:\\"},    {"\r", "HOME/DEEP/ER", "C:\\"},
      {"c", "HOME", "C:\\"}, {"C", "", "C:\\"},
      {"d", "", "D:\\"},     {"D", "", "D:\\"},
      {"e", "", "E:\\"},     {"E", "", "E:\\"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("key '" + k.key + "' from '" + k.cwd + "'");
    Bkd bkd;
    bkd.Start(k.cwd, "D=" + d.Path() + ",E=" + e.Path());
    ASSERT_TRUE(bkd.WaitStartScreen()) << bkd.term.Dump();
    bkd.term.Type(k.key);
    EXPECT_TRUE(bkd.WaitConfirmed(k.shown)) << bkd.term.Dump();
  }
}

TEST(StartScreen, FailedDriveReportsAndOffersTheStillCurrentDrive) {
  struct Case {
    std::string key;
    bool removeE;  // E is mapped, but its directory is gone
  } cases[] = {{"A", false}, {"a", false}, {"b", false}, {"e", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("key '" + k.key + "'");
    TempDrive d, e;
    Bkd bkd;
    // Start on D, so that the prompt offers D and not the first drive.
    bkd.c.MakeDir("X");
    d.MakeDir("WORK");
    bkd.term.Start(harness::DistDir() + "/bkd", {},
                   {bkd.c.DrivesEnv('C', "D=" + d.Path() + ",E=" + e.Path())}, d.Path() + "/WORK");
    ASSERT_TRUE(bkd.WaitStartScreen("D:\\")) << bkd.term.Dump();
    if (k.removeE) {
      ASSERT_EQ(rmdir(e.Path().c_str()), 0);
    }
    bkd.term.Type(k.key);
    ASSERT_TRUE(bkd.term.WaitForText(27, 11, "Drive Error - HIT ENTER")) << bkd.term.Dump();
    ExpectText(bkd.term, 27, 11, "Drive Error - HIT ENTER", Yellow, Black);
    bkd.term.Press(Key::Enter);
    // The screen starts over: the message is gone, the prompt offers D.
    ASSERT_TRUE(bkd.term.WaitFor([&] { return bkd.term.Row(11) == Repeat(' ', 80); }))
        << bkd.term.Dump();
    ASSERT_TRUE(bkd.WaitStartScreen("D:\\")) << bkd.term.Dump();
    ExpectText(bkd.term, screen::DrivePrompt.column, screen::DrivePrompt.row, Prompt + "D:\\] ",
               Yellow, Black);
    bkd.term.Press(Key::Enter);
    EXPECT_TRUE(bkd.WaitConfirmed("D:\\")) << bkd.term.Dump();
    if (k.removeE) mkdir(e.Path().c_str(), 0700);
  }
}

TEST(StartScreen, OtherKeysAreIgnored) {
  Bkd bkd;
  bkd.Start();
  ASSERT_TRUE(bkd.WaitStartScreen()) << bkd.term.Dump();
  bkd.term.Type("FZfz0159xX!\t");
  bkd.term.Press(Key::F9);
  bkd.term.Press(Key::F10);
  bkd.term.Press(Key::F7);  // its scan code is the letter A
  bkd.term.Press(Key::Up);
  bkd.term.Press(Key::Down);
  bkd.term.Press(Key::PgUp);
  bkd.term.Press(Key::Backspace);
  // A Space after them shows when every key before it has been read.
  bkd.term.Type(" ");
  ASSERT_TRUE(WaitAction(bkd.term, false)) << bkd.term.Dump();
  ExpectAction(bkd.term, false);
  EXPECT_EQ(bkd.term.Text(29, 10, 40), Repeat(' ', 40)) << bkd.term.Dump();
  EXPECT_EQ(bkd.term.Row(11), Repeat(' ', 80)) << bkd.term.Dump();
  EXPECT_EQ(screen::TextAt(bkd.term, screen::DrivePrompt, static_cast<int>(Prompt.size()) + 5),
            Prompt + "C:\\] ");
  EXPECT_EQ(bkd.term.CursorColumn(), 29);
  EXPECT_EQ(bkd.term.CursorRow(), 10);
}

TEST(StartScreen, EscEndsAtOnceWithTheScreenCleared) {
  for (bool toggled : {false, true}) {
    SCOPED_TRACE(toggled ? "after Space" : "at once");
    Bkd bkd;
    bkd.Start("HOME");
    ASSERT_TRUE(bkd.WaitStartScreen()) << bkd.term.Dump();
    if (toggled) {
      bkd.term.Type(" ");
      ASSERT_TRUE(WaitAction(bkd.term, false)) << bkd.term.Dump();
    }
    bkd.term.Press(Key::Esc);
    ASSERT_EQ(bkd.term.WaitExit(), 0) << bkd.term.Dump();
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(bkd.term.Row(row), Repeat(' ', 80)) << bkd.term.Dump();
  }
}
