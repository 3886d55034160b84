// One current drive and directory per drive for the whole machine, as on
// DOS: a drive or directory change typed in Shell to DOS stays in force for
// the next line, leaving the shell makes the work directory current again,
// and the file screen and the next job are where they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace {

using harness::Key;
using job_scenario::ReadToolRuns;
using job_scenario::Session;
using job_scenario::ToolRun;

constexpr const char* Prompt = "Enter DOS command [return = quit Shell]: ";

// The shell driver in an installation directory beside COMMAND.COM, on C:
// and with a second drive D:.
class SharedDirectories : public ::testing::Test {
 protected:
  harness::TempDrive drive;
  harness::TempDrive second;
  harness::Terminal term;

  void SetUp() override {
    drive.MakeDir("PROG");
    std::string prog = drive.Path() + "/PROG";
    std::filesystem::copy_file(std::string(BKD_DRIVERS_DIR) + "/shell_driver",
                               prog + "/shell_driver");
    chmod((prog + "/shell_driver").c_str(), 0755);
    std::filesystem::create_symlink(harness::DistDir() + "/COMMAND.COM", prog + "/COMMAND.COM");
    drive.MakeDir("WORK/INNER");
    drive.MakeFile("WORK/W.TXT", "w");
    drive.MakeFile("TOP.TXT", "top");
    second.MakeDir("SUB");
    second.MakeFile("SUB/S.TXT", "s");
  }

  void StartShell() {
    term.Start(drive.Path() + "/PROG/shell_driver", {"shell"},
               {drive.DrivesEnv('C', "D=" + second.Path())}, drive.Path() + "/WORK");
    ASSERT_TRUE(term.WaitFor([&] { return CursorLine() == Prompt; })) << term.Dump();
  }

  // Types a line and waits for the next prompt; returns the screen then.
  std::string Run(const std::string& line) {
    term.Type(line);
    bool typed = term.WaitFor([&] { return CursorLine() == Prompt + line; });
    EXPECT_TRUE(typed) << line << "\n" << term.Dump();
    term.Press(Key::Enter);
    bool ok = term.WaitFor([&] { return CursorLine() == Prompt && term.CursorColumn() == 42; });
    EXPECT_TRUE(ok) << line << "\n" << term.Dump();
    return term.Dump();
  }

  // The row of the cursor without its trailing blanks, but the prompt's own.
  std::string CursorLine() const {
    std::string s = term.Row(term.CursorRow());
    while (s.size() > std::string(Prompt).size() && s.back() == ' ') s.pop_back();
    if (s.size() < std::string(Prompt).size() ||
        s.compare(0, std::string(Prompt).size(), Prompt) != 0)
      while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The last row holding text, before the newest prompt.
  std::string LastOutputRow() const {
    for (int r = 25; r >= 1; --r)
      if (term.Row(r).find(Prompt) == 0 && r > 1) {
        std::string s = term.Row(r - 1);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      }
    return "";
  }
};

TEST_F(SharedDirectories, CdDotDotThenDirListsTheParent) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  Run("cd ..");
  std::string screen = Run("dir");
  EXPECT_NE(screen.find(" Directory of C:\\"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TOP.TXT"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("W.TXT"), std::string::npos) << screen;
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForAnywhere("SHELL ENDED IN C:\\WORK")) << term.Dump();
}

TEST_F(SharedDirectories, DriveAndDirectoryChangesCarryOverFromLineToLine) {
  ASSERT_NO_FATAL_FAILURE(StartShell());
  Run("d:");
  Run("cd");
  EXPECT_EQ(LastOutputRow(), "D:\\");
  Run("cd \\sub");
  Run("cd");
  EXPECT_EQ(LastOutputRow(), "D:\\SUB");
  std::string screen = Run("dir");
  EXPECT_NE(screen.find("S.TXT"), std::string::npos) << screen;
  // Each drive keeps its own directory.
  Run("c:");
  Run("cd");
  EXPECT_EQ(LastOutputRow(), "C:\\WORK");
  Run("cd inner");
  Run("cd d:");
  EXPECT_EQ(LastOutputRow(), "D:\\SUB");
  Run("cd");
  EXPECT_EQ(LastOutputRow(), "C:\\WORK\\INNER");
  // A host program that is not ours leaves the directories as they were.
  Run("true");
  Run("cd");
  EXPECT_EQ(LastOutputRow(), "C:\\WORK\\INNER");
  term.Press(Key::Enter);
  ASSERT_TRUE(term.WaitForAnywhere("SHELL ENDED IN C:\\WORK")) << term.Dump();
}

// What a child takes from the environment: the state only when its current
// directory is where the child was started and every path is a directory of
// a mapped drive; a report descriptor only when it is one made for that.
TEST(HandedDownState, IsTakenOnlyWhenItBelongsToTheChild) {
  harness::TempDrive c, d;
  c.MakeDir("WORK");
  c.MakeDir("ELSE");
  d.MakeDir("SUB");
  const struct {
    const char* state;
    const char* line;
    const char* shown;
  } cases[] = {
      {"C:\\WORK\nD:\\SUB\n\n", "cd d:", "D:\\SUB"},
      {"C:\\WORK\nD:\\SUB\n\n", "cd", "C:\\WORK"},
      // Not where the child runs: the child starts from its directory alone.
      {"C:\\ELSE\nD:\\SUB\n\n", "cd d:", "D:\\"},
      {"C:\\ELSE\n\n", "cd", "C:\\WORK"},
      // A path that is no directory, an unmapped drive, or no closing line.
      {"C:\\WORK\nD:\\NOWHERE\n\n", "cd d:", "D:\\"},
      {"C:\\WORK\nQ:\\\n\n", "cd d:", "D:\\"},
      {"C:\\WORK\nD:\\SUB\n", "cd d:", "D:\\"},
      {"C:\\WORK\nD:\\..\\..\n\n", "cd d:", "D:\\"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.state) + " / " + k.line);
    std::string out;
    harness::RunCommand(
        {harness::DistDir() + "/COMMAND.COM", "/C", k.line}, c.Path() + "/WORK", &out,
        {c.DrivesEnv('C', "D=" + d.Path()), std::string("BKD_DOS_STATE=") + k.state});
    EXPECT_EQ(out, std::string(k.shown) + "\r\n");
  }
  // Standard output given as the report descriptor is not written to.
  std::string out;
  harness::RunCommand({harness::DistDir() + "/COMMAND.COM", "/C", "cd"}, c.Path() + "/WORK", &out,
                      {c.DrivesEnv('C', "D=" + d.Path()), "BKD_DOS_REPORT=1"});
  EXPECT_EQ(out, "C:\\WORK\r\n");
}

// From the ZIP menu: the shell goes elsewhere, and afterwards the file
// screen shows the work directory and the next job runs from it.
TEST(SharedDirectoriesInBkd, AfterTheShellTheFileScreenAndTheNextJobAreWhereTheyWere) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "a");
  s.drive.MakeFile("DATA/BETA.TXT", "b");
  s.drive.MakeFile("OTHER/ELSE.TXT", "e");
  s.drive.MakeDir("OUT");
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  s.OpenZipMenu();
  s.term.Type("7");
  ASSERT_TRUE(s.WaitFor(Prompt)) << s.term.Dump();
  s.term.Type("cd ..");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Row(6).find(Prompt) == 0; })) << s.term.Dump();
  s.term.Type("cd \\other");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Row(7).find(Prompt) == 0; })) << s.term.Dump();
  s.term.Type("dir /b");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ELSE.TXT")) << s.term.Dump();
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Row(9).find(Prompt) == 0; })) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  EXPECT_EQ(s.term.Text(1, 3, 14), "DIR = C:\\DATA ");
  s.LeaveMenu(Key::Esc);
  ASSERT_TRUE(s.term.WaitForText(11, 4, "ALPHA.TXT")) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({2}));
  s.OpenZipMenu();
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("C:\\OUT\\AFTER.ZIP");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 30000)) << s.term.Dump();
  std::vector<ToolRun> runs = ReadToolRuns(s.LogPath());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].tail, " C:\\OUT\\AFTER.ZIP @files.$$$");
  EXPECT_EQ(runs[0].cwd, s.drive.Path() + "/DATA");
  ASSERT_EQ(runs[0].lists.size(), 1u);
  EXPECT_EQ(runs[0].lists[0], "BETA.TXT<CR><LF>");
  EXPECT_EQ(runs[1].cwd, s.drive.Path() + "/DATA");
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
}

}  // namespace
