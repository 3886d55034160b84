// Child programs on the front end's screen: a driver writes "BEFORE" on row
// 1, runs one program through RunProgram between the two calls of
// SwapInterruptVectors, then writes "STATUS n" at the cursor and waits for
// keys. The programs are small shell scripts on a temporary drive, or host
// programs such as less and vi.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::Key;

// Each test gets a new fixture object, so its drive and terminal are its own. A test writes its
// script first, then calls Run, which starts the driver, and reads the screen after ExpectStatus
// has seen the driver's line.
class ChildProgram : public ::testing::Test {
 protected:
  harness::TempDrive drive;
  harness::Terminal term;

  // A shell script on the drive, used as the child program.
  void MakeScript(const std::string& rel, const std::string& body) {
    drive.MakeFile(rel, "#!/bin/sh\n" + body + "\n");
    // The execute bit is what makes the script startable: PLAIN.TXT below, made without this step,
    // ends in status 5.
    chmod((drive.Path() + "/" + rel).c_str(), 0755);
  }

  // Mappings beside C: (a host program is run through a drive on "/").
  std::string extraDrives;

  // Starts the driver running program with the tail's words.
  void Run(const std::string& program, const std::vector<std::string>& tail = {},
           const std::string& folder = "") {
    std::vector<std::string> args = {"program", program};
    args.insert(args.end(), tail.begin(), tail.end());
    // The drive map goes into the environment here, so extraDrives must be set before Run is
    // called. The folder, if given, becomes the driver's start directory and must already exist on
    // the drive.
    term.Start(std::string(BKD_DRIVERS_DIR) + "/shell_driver", args,
               {drive.DrivesEnv('C', extraDrives)},
               folder.empty() ? drive.Path() : drive.Path() + "/" + folder);
  }

  // Waits for the driver's line after the run.
  void ExpectStatus(int status) {
    ASSERT_TRUE(term.WaitForAnywhere("STATUS " + std::to_string(status))) << term.Dump();
  }
};

TEST_F(ChildProgram, OutputScrollsAndTheFrontEndWritesBelowIt) {
  MakeScript("LINES.SH", "i=1; while [ $i -le 40 ]; do echo \"Line $i\"; i=$((i+1)); done");
  Run("C:\\LINES.SH");
  ExpectStatus(0);
  // PRESS Q on row 25 shows that the last scroll has happened; rows read earlier could be one off.
  ASSERT_TRUE(term.WaitForText(1, 25, "PRESS Q")) << term.Dump();
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(term.Text(1, row, 8), "Line " + std::to_string(row + 17) + " ") << term.Dump();
  EXPECT_EQ(term.Text(1, 24, 9), "STATUS 0 ");
}

TEST_F(ChildProgram, ChildStartsOverTheScreenAndLeavesTheCursor) {
  MakeScript("OVER.SH", "printf '\\033[1;10Hover'");
  Run("C:\\OVER.SH");
  ExpectStatus(0);
  // "over" fills columns 10 to 13 and ends without a line feed, so STATUS follows at column 14.
  // Columns 7 to 9 stay blank.
  EXPECT_EQ(term.Text(1, 1, 21), "BEFORE   overSTATUS 0");
}

TEST_F(ChildProgram, AFullLastColumnMovesTheCursorToTheNextRow) {
  std::string eighty(80, 'x');
  // There is no line feed after the 80th character: the wrap alone must put the cursor at column 1
  // of row 3.
  MakeScript("FULL.SH", "printf '" + eighty + "'");
  Run("C:\\FULL.SH");
  ExpectStatus(0);
  EXPECT_EQ(term.Row(2), eighty);
  EXPECT_EQ(term.Text(1, 3, 8), "STATUS 0");
}

TEST_F(ChildProgram, AFullBottomRowScrollsAsOnThePc) {
  std::string eighty(80, 'y');
  // Filling row 25 scrolls the text to row 24, and the line feed after STATUS lifts it to row 23.
  MakeScript("BOTTOM.SH", "printf '\\033[25;1H" + eighty + "'");
  Run("C:\\BOTTOM.SH");
  ExpectStatus(0);
  ASSERT_TRUE(term.WaitForText(1, 25, "PRESS Q")) << term.Dump();
  EXPECT_EQ(term.Row(23), eighty) << term.Dump();
  EXPECT_EQ(term.Text(1, 24, 8), "STATUS 0");
}

TEST_F(ChildProgram, ChildGetsTheLineThatIsTyped) {
  MakeScript("ASK.SH", "printf 'Name? '; read answer; echo \"Got [$answer]\"");
  Run("C:\\ASK.SH");
  ASSERT_TRUE(term.WaitForAnywhere("Name? ")) << term.Dump();
  // While the child waits, the terminal's cursor stands behind its question.
  EXPECT_TRUE(term.WaitFor([&] {
    std::size_t at = term.Row(term.CursorRow()).find("Name? ");
    // find counts from 0 and the cursor column from 1, and the question is 6 characters long:
    // found at 0, it leaves the cursor in column 7.
    return at != std::string::npos && term.CursorColumn() == static_cast<int>(at) + 7;
  })) << term.Dump()
      << "cursor " << term.CursorColumn() << "," << term.CursorRow();
  term.Type("Ann");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForAnywhere("Got [Ann]")) << term.Dump();
  ExpectStatus(0);
}

TEST_F(ChildProgram, KeysReachTheChildAsItsTerminalSendsThem) {
  MakeScript("KEYS.SH",
             "stty raw -echo; echo ready; dd bs=1 count=4 2>/dev/null | od -An -tx1 | tr -d ' "
             "\\n'; echo; stty sane");
  Run("C:\\KEYS.SH");
  // "ready" comes after stty, so the keys arrive in raw mode, where dd gets them without waiting
  // for Enter.
  ASSERT_TRUE(term.WaitForAnywhere("ready")) << term.Dump();
  term.Press(Key::Up);
  term.Type("z");
  // Up is sent as ESC [ A (1b 5b 41) and z is 7a: exactly the four bytes dd counts.
  ASSERT_TRUE(term.WaitForAnywhere("1b5b417a")) << term.Dump();
}

TEST_F(ChildProgram, ColoursComeBackAsDosColours) {
  MakeScript("COLOURS.SH",
             "printf '\\033[31mRED\\033[0m \\033[1;34mBLUE\\033[0m \\033[30;42mGREEN\\033[0m "
             "\\033[5;33mBLINK\\033[0m "
             "\\033[38;5;196mHOT\\033[0m \\033[38;2;250;250;90mSUN\\033[0m\\n'");
  Run("C:\\COLOURS.SH");
  ExpectStatus(0);
  ASSERT_EQ(term.Text(1, 2, 28), "RED BLUE GREEN BLINK HOT SUN");
  // ANSI and DOS number red and blue the other way round: ANSI red 1 is DOS 4, and ANSI blue 4 is
  // DOS 1, or 9 when bold. Column 4 is the blank after RED, where the reset must give 7 on 0
  // again. HOT and SUN use the 256-colour and RGB forms, which must come out as one of the 16
  // colours.
  struct {
    int column;
    int fg, bg;
    bool blink;
  } expected[] = {{1, 4, 0, false}, {4, 7, 0, false},  {5, 9, 0, false},  {10, 0, 2, false},
                  {16, 6, 0, true}, {22, 4, 0, false}, {26, 14, 0, false}};
  for (const auto& e : expected) {
    harness::Cell cell = term.At(e.column, 2);
    EXPECT_EQ(cell.fg, e.fg) << "column " << e.column;
    EXPECT_EQ(cell.bg, e.bg) << "column " << e.column;
    EXPECT_EQ(cell.blink, e.blink) << "column " << e.column;
  }
  EXPECT_EQ(term.At(1, 1).fg, 7);
}

TEST_F(ChildProgram, ArgumentsTailAndDirectoryReachTheChild) {
  drive.MakeDir("Work");
  // The file is named Args.Sh but run as ARGS.SH, so the name must be found whatever its case. The
  // count of 2 shows that "t;w$(o)" arrives as one word, with no shell splitting or expanding it.
  MakeScript("Args.Sh", "echo \"[$BKD_COMMAND_TAIL] $# $1 $2\"; pwd");
  Run("C:\\ARGS.SH", {"one", "t;w$(o)"}, "Work");
  ExpectStatus(0);
  EXPECT_TRUE(term.WaitForAnywhere("[one t;w$(o)] 2 one t;w$(o)")) << term.Dump();
  EXPECT_TRUE(term.WaitForAnywhere(drive.Path() + "/Work")) << term.Dump();
}

TEST_F(ChildProgram, StatusTellsWhyAProgramDidNotStart) {
  drive.MakeFile("PLAIN.TXT", "not a program");
  drive.MakeDir("ADIR");
  struct {
    const char* program;
    // Status 2 stands for a missing file or an unmapped drive, 5 for something that exists but
    // cannot be executed, such as a directory.
    int status;
  } cases[] = {{"C:\\NOSUCH.EXE", 2}, {"C:\\PLAIN.TXT", 5}, {"C:\\ADIR", 5}, {"Q:\\X.EXE", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    harness::Terminal t;
    t.Start(std::string(BKD_DRIVERS_DIR) + "/shell_driver", {"program", c.program},
            {drive.DrivesEnv()}, drive.Path());
    EXPECT_TRUE(t.WaitForText(1, 2, "STATUS " + std::to_string(c.status))) << t.Dump();
  }
}

TEST_F(ChildProgram, CtrlCEndsTheChildThenTheFrontEnd) {
  // exec puts sleep in the shell's place, so Ctrl-C has a single process to end.
  MakeScript("SLOW.SH", "echo started; exec sleep 60");
  Run("C:\\SLOW.SH");
  ASSERT_TRUE(term.WaitForAnywhere("started")) << term.Dump();
  term.Press(Key::CtrlC);
  ExpectStatus(0);
  ASSERT_TRUE(term.WaitForAnywhere("PRESS Q")) << term.Dump();
  // The first Ctrl-C must end the child only; the second, pressed while the driver waits for a
  // key, ends the driver with 255.
  EXPECT_TRUE(term.Running());
  term.Press(Key::CtrlC);
  EXPECT_EQ(term.WaitExit(), 255);
}

TEST_F(ChildProgram, LessWorksAndTheScreenIsWholeAfterwards) {
  if (access("/usr/bin/less", X_OK) != 0) GTEST_SKIP() << "less is not installed";
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "page line " + std::to_string(i) + "\n";
  drive.MakeFile("long.txt", text);
  extraDrives = "D=/";
  Run("D:\\usr\\bin\\less", {"long.txt"});
  ASSERT_TRUE(term.WaitForAnywhere("page line 20")) << term.Dump();
  term.Press(Key::PgDn);
  ASSERT_TRUE(term.WaitForAnywhere("page line 40")) << term.Dump();
  term.Type("q");
  ExpectStatus(0);
  EXPECT_EQ(term.Text(1, 1, 6), "BEFORE");
  EXPECT_EQ(term.Text(1, 2, 8), "STATUS 0");
  // Nothing of the pager's text may remain below the status line.
  for (int row = 3; row <= 25; ++row)
    EXPECT_EQ(term.Text(1, row, 10).find("page line"), std::string::npos) << row;
}

TEST_F(ChildProgram, ViEditsAFileAndTheScreenIsWholeAfterwards) {
  if (access("/usr/bin/vi", X_OK) != 0) GTEST_SKIP() << "vi is not installed";
  extraDrives = "D=/";
  // "-u NONE" keeps vi from reading the user's settings, which could change how the typed keys
  // act.
  Run("D:\\usr\\bin\\vi", {"-u", "NONE", "new.txt"});
  ASSERT_TRUE(term.WaitForAnywhere("new.txt")) << term.Dump();
  term.Type("ihello from vi");
  term.Press(Key::Esc);
  term.Type(":wq");
  term.Press(Key::Enter);
  ExpectStatus(0);
  // The line feed was not typed; vi ends the last line with it on writing.
  EXPECT_EQ(drive.ReadFile("new.txt"), "hello from vi\n");
  EXPECT_EQ(term.Text(1, 1, 6), "BEFORE");
  EXPECT_EQ(term.Text(1, 2, 8), "STATUS 0");
}

}  // namespace
