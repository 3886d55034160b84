// The command shell: ShellToDos and RunShellCommand through the driver, with
// our COMMAND.COM found through COMSPEC (or its default beside the program),
// and with COMSPEC pointing nowhere or empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using harness::Key;

constexpr const char* Prompt = "Enter DOS command [return = quit Shell]: ";

class CommandShell : public ::testing::Test {
 protected:
  // Declared before term, so the terminal is destroyed first and the drive under it afterwards.
  harness::TempDrive drive;
  harness::Terminal term;
  // Host path of the copied driver, set in SetUp. Tests that need a terminal of their own start it
  // from here too.
  std::string driver;

  // The driver is copied into an installation directory of its own on the
  // drive, beside COMMAND.COM, so that the default COMSPEC finds it there.
  void SetUp() override {
    drive.MakeDir("PROG");
    std::string prog = drive.Path() + "/PROG";
    driver = prog + "/shell_driver";
    std::filesystem::copy_file(std::string(BKD_DRIVERS_DIR) + "/shell_driver", driver);
    chmod(driver.c_str(), 0755);
    std::filesystem::create_symlink(harness::DistDir() + "/COMMAND.COM", prog + "/COMMAND.COM");
  }

  // args go to the driver: "shell" for the prompt loop, "run" and a command for a single line. env
  // is added behind the drive mapping. folder is a directory below the drive root that must
  // already exist; empty means the root.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& folder = "") {
    std::vector<std::string> fullEnv = {drive.DrivesEnv()};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    term.Start(driver, args, fullEnv, folder.empty() ? drive.Path() : drive.Path() + "/" + folder);
  }

  // The text of a row without its trailing blanks.
  std::string Line(int row) const {
    std::string s = term.Row(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(CommandShell, EmptyFirstLineEndsAfterVersionAndDirectory) {
  drive.MakeDir("WORK");
  Start({"shell"}, {}, "WORK");
  // The prompt is written last, so once it stands the rows above it are complete and can be read
  // without waiting.
  ASSERT_TRUE(term.WaitForText(1, 5, Prompt)) << term.Dump();
  EXPECT_EQ(Line(1), "");
  EXPECT_EQ(Line(2), "Brackenday COMMAND Version 5.00");
  EXPECT_EQ(Line(3), "");
  EXPECT_EQ(Line(4), "Current Directory = C:\\WORK");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 6, "SHELL ENDED IN C:\\WORK")) << term.Dump();
}

TEST_F(CommandShell, TypedCommandsRunAndTheRecordedDirectoryStaysCurrent) {
  drive.MakeDir("WORK");
  drive.MakeDir("OTHER");
  drive.MakeFile("WORK/files.$$$");
  drive.MakeFile("WORK/keep.txt");
  Start({"shell"}, {}, "WORK");
  ASSERT_TRUE(term.WaitForText(1, 5, Prompt)) << term.Dump();
  term.Type("del files.$$$");
  term.Press(Key::Enter);
  // A successful del prints nothing, so the next prompt follows directly on row 6.
  ASSERT_TRUE(term.WaitForText(1, 6, Prompt)) << term.Dump();
  EXPECT_FALSE(drive.Exists("WORK/files.$$$"));
  EXPECT_TRUE(drive.Exists("WORK/keep.txt"));
  // This changes the directory for the command only: the shell still ends in C:\WORK on row 10.
  term.Type("cd \\OTHER");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 7, Prompt)) << term.Dump();
  term.Type("nosuchcommand");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 8, "Bad command or file name")) << term.Dump();
  ASSERT_TRUE(term.WaitForText(1, 9, Prompt)) << term.Dump();
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 10, "SHELL ENDED IN C:\\WORK")) << term.Dump();
}

TEST_F(CommandShell, OutputScrollsInTheWholeScreen) {
  std::string text;
  // The n-th line would stand on row 5 + n and the prompt on row 36. Fitting that into 25 rows
  // scrolls 11 away, which leaves "row 30" on row 24 and "row 7" on row 1.
  for (int i = 1; i <= 30; ++i) text += "row " + std::to_string(i) + "\r\n";
  drive.MakeFile("many.txt", text);
  Start({"shell"});
  ASSERT_TRUE(term.WaitForText(1, 5, Prompt)) << term.Dump();
  term.Type("type many.txt");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 25, Prompt)) << term.Dump();
  EXPECT_EQ(Line(24), "row 30");
  EXPECT_EQ(Line(1), "row 7");
}

TEST_F(CommandShell, InterpreterThatCannotBeStartedIsReported) {
  // An empty COMSPEC counts as set: the COMMAND.COM beside the program is not used in its place,
  // and both values fail alike.
  for (const char* comspec : {"COMSPEC=C:\\NOWHERE\\COMMAND.COM", "COMSPEC="}) {
    SCOPED_TRACE(comspec);
    // A new terminal for each value, so that the row numbers start again from 1.
    harness::Terminal t;
    std::vector<std::string> env = {drive.DrivesEnv(), comspec};
    t.Start(driver, {"shell"}, env, drive.Path());
    // The version run reports nothing when it fails.
    ASSERT_TRUE(t.WaitForText(1, 2, Prompt)) << t.Dump();
    // The 24th character is a blank, which shows that nothing follows the root's backslash.
    EXPECT_EQ(t.Text(1, 1, 24), "Current Directory = C:\\ ");
    t.Type("ver");
    t.Press(Key::Enter);
    ASSERT_TRUE(t.WaitForText(1, 3, "Could not execute COMMAND.COM - HIT RETURN")) << t.Dump();
    // This line only answers HIT RETURN. Were it run as a command, a second error message would
    // take row 3's successor instead of the prompt.
    t.Type("ignored");
    t.Press(Key::Enter);
    ASSERT_TRUE(t.WaitForText(1, 4, Prompt)) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(t.WaitForText(1, 5, "SHELL ENDED IN C:\\")) << t.Dump();
  }
}

TEST_F(CommandShell, RunShellCommandRunsOneLine) {
  drive.MakeFile("files.$$$");
  drive.MakeFile("files.txt");
  Start({"run", "del", "files.$$$"});
  // An error message would come first and push this to row 3, so row 2 also tells that the
  // interpreter started.
  ASSERT_TRUE(term.WaitForText(1, 2, "RUN ENDED")) << term.Dump();
  EXPECT_FALSE(drive.Exists("files.$$$"));
  // The same name with another extension stays, so the $$$ was taken literally.
  EXPECT_TRUE(drive.Exists("files.txt"));
}

TEST_F(CommandShell, RunShellCommandRedirectsIntoAFile) {
  // The empty PATH makes the output the same on every machine. The redirection is passed as part
  // of the command line, and the file appears in the start directory, here the drive root.
  Start({"run", "path", ">path.cfg"}, {"PATH="});
  ASSERT_TRUE(term.WaitForText(1, 2, "RUN ENDED")) << term.Dump();
  EXPECT_EQ(drive.ReadFile("path.cfg"), "No Path\r\n");
}

TEST_F(CommandShell, RunShellCommandReportsAMissingInterpreter) {
  for (const char* comspec : {"COMSPEC=C:\\NOWHERE\\COMMAND.COM", "COMSPEC="}) {
    SCOPED_TRACE(comspec);
    // Made in each round, so that its survival shows that del did not run for that value either.
    drive.MakeFile("files.$$$");
    harness::Terminal t;
    t.Start(driver, {"run", "del", "files.$$$"}, {drive.DrivesEnv(), comspec}, drive.Path());
    ASSERT_TRUE(t.WaitForText(1, 2, "Could not execute COMMAND.COM")) << t.Dump();
    // No key is typed before this: a single command reports the failure and returns without
    // waiting for RETURN.
    ASSERT_TRUE(t.WaitForText(1, 3, "RUN ENDED")) << t.Dump();
    EXPECT_TRUE(drive.Exists("files.$$$"));
  }
}

TEST_F(CommandShell, ComspecAsItStandsIsUsed) {
  drive.MakeDir("ALT");
  // A host shell script in the interpreter's place that prints the command tail it receives
  // instead of carrying it out.
  drive.MakeFile("ALT/SHELL.COM", "#!/bin/sh\necho \"other interpreter [$BKD_COMMAND_TAIL]\"\n");
  chmod((drive.Path() + "/ALT/SHELL.COM").c_str(), 0755);
  // The path is in lower case while the directory and file are in upper case, so the lookup has to
  // ignore case. The command reaches the interpreter behind /C.
  Start({"run", "del", "x"}, {"COMSPEC=C:\\alt\\shell.com"});
  ASSERT_TRUE(term.WaitForText(1, 2, "other interpreter [/C del x]")) << term.Dump();
}

TEST_F(CommandShell, CtrlCInATypedCommandEndsOnlyThatCommand) {
  // The long sleep keeps the batch file running until the key arrives; the last echo would show
  // that it went on afterwards.
  drive.MakeFile("SLOW.BAT", "@echo off\r\necho started\r\nsleep 60\r\necho not reached\r\n");
  Start({"shell"});
  ASSERT_TRUE(term.WaitForText(1, 5, Prompt)) << term.Dump();
  term.Type("slow");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForText(1, 6, "started")) << term.Dump();
  term.Press(Key::CtrlC);
  // As on DOS, the batch file asks before it ends.
  ASSERT_TRUE(term.WaitForText(1, 8, "Terminate batch job (Y/N)? ")) << term.Dump();
  term.Type("y");
  // The prompt's exact row is left open, and any of rows 9 to 11 will do.
  ASSERT_TRUE(term.WaitFor([&] {
    for (int row = 9; row <= 11; ++row)
      if (term.Row(row).find(Prompt) != std::string::npos) return true;
    return false;
  })) << term.Dump();
  EXPECT_EQ(term.Row(8).substr(0, 28), "Terminate batch job (Y/N)? y");
  EXPECT_EQ(term.Dump().find("not reached"), std::string::npos);
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForAnywhere("SHELL ENDED IN C:\\")) << term.Dump();
  // With the shell ended, the same key no longer stops just a command but the driver itself, which
  // exits with 255.
  term.Press(Key::CtrlC);
  EXPECT_EQ(term.WaitExit(), 255);
}

}  // namespace
