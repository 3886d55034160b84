// Program start and the main cycle as a user meets them: what bkd says when
// it cannot start, the way from the start screen into the tree scan, the
// program's exits and the fatal error report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"

using harness::Key;
using harness::TempDrive;
using harness::Terminal;

namespace {

constexpr int Yellow = 14, LightGrey = 7, Black = 0;

std::string Bkd() {
  return harness::DistDir() + "/bkd";
}

// True once the start screen waits for a key, offering drive.
bool WaitStartScreen(Terminal& t, const std::string& drive = "C:\\") {
  return t.WaitFor([&] {
    return screen::DrivePromptLine(t) == "Select Drive?? A,B,C,D,E  [return for " + drive + "] " &&
           t.Text(24, 6, 18) == "Current action is " && t.CursorColumn() == 29 &&
           t.CursorRow() == 10;
  });
}

// The rows of the screen that hold anything but blanks.
std::vector<std::string> NonBlankRows(const Terminal& t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r)
    if (t.Row(r).find_first_not_of(' ') != std::string::npos) rows.push_back(t.Row(r));
  return rows;
}

// Number of lines in a program's output (a last line without LF counts).
int LineCount(const std::string& out) {
  int n = 0;
  for (char c : out) n += c == '\n';
  if (!out.empty() && out.back() != '\n') ++n;
  return n;
}

}  // namespace

TEST(ProgramControl, EnterShowsScanningDirectoriesWithTheCursorAfterIt) {
  TempDrive c;
  c.MakeDir("UTIL");
  Terminal t;
  t.Start(Bkd(), {}, {c.DrivesEnv()}, c.Path());
  ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
  t.Press(Key::Enter);
  bool confirmed = false;
  EXPECT_TRUE(t.WaitForSeen([&] {
    confirmed = confirmed || t.Text(29, 10, 20) == "C:\\   is now current";
    harness::Cell cell = t.At(29, 12);
    return confirmed && t.Text(29, 12, 20) == "Scanning Directories" && cell.fg == Yellow &&
           cell.bg == Black && t.CursorColumn() == 50 && t.CursorRow() == 12;
  })) << t.Dump();
}

TEST(ProgramControl, ExitsFromTheStartScreen) {
  struct Case {
    Key key;
    int code;
  } cases[] = {{Key::Esc, 0}, {Key::CtrlC, 255}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    TempDrive c;
    Terminal t;
    t.Start(Bkd(), {}, {c.DrivesEnv()}, c.Path());
    ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
    t.Press(k.key);
    EXPECT_EQ(t.WaitExit(), k.code) << t.Dump();
  }
}

TEST(ProgramControl, NotATerminalGivesOneLineAndFails) {
  TempDrive c;
  // Both standard input and output redirected.
  std::string out;
  int code = harness::RunCommand({Bkd()}, c.Path(), &out, {c.DrivesEnv()});
  EXPECT_NE(code, 0);
  EXPECT_EQ(LineCount(out), 1) << out;

  // Standard input redirected, the message on a (wide) terminal.
  Terminal t(250, 25);
  t.Start("/bin/sh", {"-c", "exec \"$0\" </dev/null", Bkd()}, {c.DrivesEnv()}, c.Path());
  int termCode = t.WaitExit();
  EXPECT_NE(termCode, 0);
  EXPECT_NE(termCode, -1);
  EXPECT_EQ(NonBlankRows(t).size(), 1u) << t.Dump();
}

TEST(ProgramControl, BadDriveMapGivesOneClearLine) {
  TempDrive c;
  struct Case {
    std::string drives;
    std::string cwd;
  } cases[] = {
      {"BKD_DRIVES=garbage", c.Path()},
      {"BKD_DRIVES=C=", c.Path()},
      {"BKD_DRIVES==/", c.Path()},
      {"BKD_DRIVES=1=" + c.Path(), c.Path()},
      {"BKD_DRIVES=C=" + c.Path() + ",", c.Path()},
      // Well formed, but the start lies outside every mapped drive.
      {c.DrivesEnv(), "/"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.drives + " in " + k.cwd);
    Terminal t(250, 25);  // wide, so that one long line stays one row
    t.Start(Bkd(), {}, {k.drives}, k.cwd);
    int code = t.WaitExit();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    std::vector<std::string> rows = NonBlankRows(t);
    ASSERT_EQ(rows.size(), 1u) << t.Dump();
    EXPECT_EQ(rows[0].rfind("bkd: ", 0), 0u) << t.Dump();
  }
}

TEST(ProgramControl, HomeDirectoryGoneMakesEscAFatalErrorUnderTheScreen) {
  TempDrive c;
  c.MakeDir("HOME");
  Terminal t;
  t.Start(Bkd(), {}, {c.DrivesEnv()}, c.Path() + "/HOME");
  ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
  ASSERT_EQ(rmdir((c.Path() + "/HOME").c_str()), 0);
  t.Press(Key::Esc);
  ASSERT_EQ(t.WaitExit(), 3) << t.Dump();
  int errorRow = 0, promptRow = 0;
  for (int r = 1; r <= 25; ++r) {
    if (t.Row(r).rfind("Runtime error 3 at ", 0) == 0) errorRow = r;
    if (t.Row(r).find("Select Drive?? A,B,C,D,E  [return for C:\\] ") != std::string::npos)
      promptRow = r;
  }
  ASSERT_GT(errorRow, 0) << t.Dump();
  EXPECT_GT(promptRow, 0) << t.Dump();
  EXPECT_LT(promptRow, errorRow) << t.Dump();
  // The message is left in the terminal's ordinary colours.
  EXPECT_EQ(t.At(1, errorRow).fg, LightGrey);
  EXPECT_EQ(t.At(1, errorRow).bg, Black);
}

namespace {

constexpr int Blue = 1, Brown = 6;
const std::string ExitQuestion = "Exit Brackenday ??  Y or N";

// Waits for the browser's list with the root line highlighted at (1,4).
bool WaitBrowser(Terminal& t) {
  return t.WaitFor([&] {
    return t.Text(1, 4, 14) == "ROOT DIRECTORY" && t.At(1, 4).bg == Brown && t.CursorRow() == 4;
  });
}

// Waits for the exit question at screen (50,7), yellow on blue.
bool WaitExitQuestion(Terminal& t) {
  return t.WaitFor([&] {
    return t.Text(50, 7, 26) == ExitQuestion && t.At(50, 7).fg == Yellow &&
           t.At(50, 7).bg == Blue && t.At(75, 7).bg == Blue;
  });
}

}  // namespace

TEST(ProgramControl, ConfirmExitNoErasesTheQuestionAndTheBrowserGoesOn) {
  for (const char* no : {"n", "N"}) {
    SCOPED_TRACE(no);
    TempDrive c;
    c.MakeDir("UTIL");
    Terminal t;
    t.Start(Bkd(), {}, {c.DrivesEnv()}, c.Path());
    ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(WaitBrowser(t)) << t.Dump();
    int column = t.CursorColumn(), row = t.CursorRow();
    t.Press(Key::Esc);
    ASSERT_TRUE(WaitExitQuestion(t)) << t.Dump();
    // Keys other than Y and N do nothing while the question stands.
    t.Type("xZgq ");
    t.Press(Key::F9);
    t.Press(Key::Down);
    t.Type(no);
    ASSERT_TRUE(t.WaitFor([&] {
      return t.Text(50, 7, 26) == std::string(26, ' ') && t.CursorColumn() == column &&
             t.CursorRow() == row;
    })) << t.Dump();
    for (int col = 50; col < 76; ++col) {
      EXPECT_EQ(t.At(col, 7).fg, LightGrey) << col;
      EXPECT_EQ(t.At(col, 7).bg, Black) << col;
    }
    EXPECT_EQ(t.CursorColumn(), column);
    EXPECT_EQ(t.CursorRow(), row);
    EXPECT_EQ(t.At(1, 4).bg, Brown) << t.Dump();
    EXPECT_EQ(t.Text(1, 5, 5), "\\UTIL") << t.Dump();
    // The browser reads its keys again.
    t.Press(Key::Down);
    EXPECT_TRUE(t.WaitFor([&] { return t.At(1, 5).bg == Brown && t.At(1, 4).bg == Black; }))
        << t.Dump();
  }
}

TEST(ProgramControl, ConfirmExitYesEndsWithTheScreenCleared) {
  struct Case {
    const char* yes;
    bool fromFileScreen;
  } cases[] = {{"y", false}, {"Y", false}, {"y", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.yes) +
                 (k.fromFileScreen ? " on the file screen" : " in the browser"));
    TempDrive c;
    c.MakeDir("UTIL");
    c.MakeFile("README.TXT", "hello");
    Terminal t;
    t.Start(Bkd(), {}, {c.DrivesEnv()}, c.Path());
    ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(WaitBrowser(t)) << t.Dump();
    if (k.fromFileScreen) {
      t.Type("g");
      ASSERT_TRUE(t.WaitForAnywhere("README.TXT")) << t.Dump();
      ASSERT_TRUE(t.WaitForAnywhere("File Function")) << t.Dump();
    }
    t.Press(Key::Esc);
    ASSERT_TRUE(WaitExitQuestion(t)) << t.Dump();
    t.Type(k.yes);
    ASSERT_EQ(t.WaitExit(), 0) << t.Dump();
    EXPECT_TRUE(NonBlankRows(t).empty()) << t.Dump();
  }
}

TEST(ProgramControl, NextPassKeepsTheActionAndOffersTheDriveChosenLast) {
  struct Case {
    std::string keys;  // typed on the first start screen
    std::string drive;
    bool zip;
  } cases[] = {{" \r", "C:\\", false}, {"d", "D:\\", true}, {" D", "D:\\", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE("keys '" + k.keys + "'");
    TempDrive c, d;  // both empty: the file screen sends the user back at once
    Terminal t;
    t.Start(Bkd(), {}, {c.DrivesEnv('C', "D=" + d.Path())}, c.Path());
    ASSERT_TRUE(WaitStartScreen(t)) << t.Dump();
    t.Type(k.keys);
    ASSERT_TRUE(t.WaitForText(1, 4, "NO FILES FOUND - HIT RETURN")) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(WaitStartScreen(t, k.drive)) << t.Dump();
    EXPECT_EQ(screen::CurrentActionLine(t),
              k.zip ? "Current action is   PKZIP.EXE   " : "Current action is PKUNZIP.EXE   ")
        << t.Dump();
    EXPECT_EQ(t.Row(10).find_first_not_of(' '), std::string::npos) << t.Dump();
    EXPECT_EQ(t.Row(12).find_first_not_of(' '), std::string::npos) << t.Dump();
    // And this pass goes on as the first did.
    t.Press(Key::Enter);
    EXPECT_TRUE(t.WaitForText(1, 4, "NO FILES FOUND - HIT RETURN")) << t.Dump();
  }
}
