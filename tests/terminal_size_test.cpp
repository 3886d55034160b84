// Terminals that do not fit: the 80x24 most terminals open at, a pty that
// reports no size, and a terminal type nobody knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"

namespace {

using harness::Key;

constexpr const char* TooSmall = "needs a terminal of at least 80x25";
constexpr const char* SizeRequest = "\x1b[8;25;80t";

// The screen's text as one line: rows without their trailing blanks,
// joined by a blank, so a wrapped paragraph reads whole.
std::string ScreenText(const harness::Terminal& t) {
  std::string text;
  for (int r = 1; r <= 25; ++r) {
    std::string row = t.Row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) text += row + " ";
  }
  return text;
}

bool Says(const harness::Terminal& t, const std::string& part) {
  return ScreenText(t).find(part) != std::string::npos;
}

// The wait message is drawn paragraph by paragraph: wait for its last one.
bool WholeMessageShown(harness::Terminal& t) {
  return t.WaitFor([&] { return Says(t, TooSmall) && Says(t, "Ctrl-C leaves Brackenday."); });
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// bkd on a fresh drive in a terminal of the given size.
struct Sized : job_scenario::Session {
  void StartSized(int columns, int rows, const std::vector<std::string>& env = {}) {
    term.Resize(columns, rows);
    term.RecordOutput();
    InstallPrograms();
    Start(env);
  }
};

TEST(TerminalSize, EightyByTwentyFourSaysHowToLeaveAndHowToGetTwentyFiveRows) {
  Sized s;
  s.StartSized(80, 24);
  ASSERT_TRUE(WholeMessageShown(s.term)) << s.term.Dump();
  EXPECT_TRUE(
      Says(s.term,
           "This one is 80x24. Most terminals open at 80x24: make the window one row taller, or "
           "start the terminal with 25 rows (for example xterm -geometry 80x25)."))
      << s.term.Dump();
  EXPECT_TRUE(Says(s.term, "Ctrl-C leaves Brackenday.")) << s.term.Dump();
  s.term.Press(Key::CtrlC);
  EXPECT_EQ(s.term.WaitExit(), 255);
}

// An xterm is asked once for 80x25 before the wait; the screen comes as
// soon as the terminal has the rows, and a later shrink asks no more.
TEST(TerminalSize, XtermIsAskedOnceForEightyByTwentyFive) {
  Sized s;
  s.StartSized(80, 24);
  ASSERT_TRUE(WholeMessageShown(s.term)) << s.term.Dump();
  // The request follows the message: wait for it to come through.
  s.term.WaitFor([&] { return Count(s.term.Output(), SizeRequest) > 0; }, 2000);
  EXPECT_EQ(Count(s.term.Output(), SizeRequest), 1);
  s.term.Resize(80, 25);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Resize(80, 24);
  ASSERT_TRUE(WholeMessageShown(s.term)) << s.term.Dump();
  s.term.Resize(80, 25);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  EXPECT_EQ(Count(s.term.Output(), SizeRequest), 1);
  s.term.Press(Key::Esc);
  EXPECT_EQ(s.term.WaitExit(), 0);
}

// A terminal too narrow but tall enough is asked for the columns only, and
// told to grow.
TEST(TerminalSize, NarrowTallXtermKeepsItsRows) {
  Sized s;
  s.StartSized(70, 40);
  ASSERT_TRUE(WholeMessageShown(s.term)) << s.term.Dump();
  EXPECT_TRUE(
      Says(s.term, "This one is 70x40. Make the window larger, or start the terminal at 80x25"))
      << s.term.Dump();
  s.term.WaitFor([&] { return Count(s.term.Output(), "\x1b[8;40;80t") > 0; }, 2000);
  EXPECT_EQ(Count(s.term.Output(), "\x1b[8;40;80t"), 1);
  EXPECT_EQ(Count(s.term.Output(), SizeRequest), 0);
  s.term.Press(Key::CtrlC);
  EXPECT_EQ(s.term.WaitExit(), 255);
}

TEST(TerminalSize, OtherTerminalsAreNotAsked) {
  for (const char* term : {"TERM=screen", "TERM=linux"}) {
    Sized s;
    s.StartSized(80, 24, {term});
    ASSERT_TRUE(WholeMessageShown(s.term)) << term << s.term.Dump();
    EXPECT_EQ(Count(s.term.Output(), SizeRequest), 0) << term;
    s.term.Press(Key::CtrlC);
    EXPECT_EQ(s.term.WaitExit(), 255);
  }
}

// A pty made without a size: LINES and COLUMNS give it one, and without
// them the message says why it waits.
TEST(TerminalSize, NoReportedSizeTakesLinesAndColumns) {
  job_scenario::Session s;
  s.InstallPrograms();
  s.term.ReportNoSize();
  s.Start({"LINES=25", "COLUMNS=80"});
  EXPECT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Press(Key::Esc);
  EXPECT_EQ(s.term.WaitExit(), 0);
}

TEST(TerminalSize, NoReportedSizeSaysWhyItWaits) {
  job_scenario::Session s;
  s.InstallPrograms();
  s.term.ReportNoSize();
  s.term.RecordOutput();
  s.Start();
  ASSERT_TRUE(s.term.WaitFor([&] { return Says(s.term, "Ctrl-C leaves Brackenday."); }))
      << s.term.Dump();
  EXPECT_TRUE(
      Says(s.term,
           "This terminal reports no size (0x0): set LINES=25 and COLUMNS=80 (or run stty rows 25 "
           "cols 80) and start again."))
      << s.term.Dump();
  EXPECT_EQ(Count(s.term.Output(), SizeRequest), 0);
  s.term.Press(Key::CtrlC);
  EXPECT_EQ(s.term.WaitExit(), 255);
}

TEST(TerminalSize, UnknownTerminalTypeGetsAHint) {
  job_scenario::Session s;
  s.InstallPrograms();
  s.Start({"TERM=no-such-terminal"});
  EXPECT_EQ(s.term.WaitExit(), 1);
  EXPECT_NE(s.RowOf("cannot drive this terminal (TERM=no-such-terminal); try TERM=xterm-256color"),
            0)
      << s.term.Dump();
}

}  // namespace
