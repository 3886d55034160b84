// Names with blanks, as Linux users have them everywhere: listed, tagged,
// zipped, extracted and shown like any other name. A word of a command line
// that holds a blank travels in double quotes, so that an installation
// directory such as C:\MY TOOLS never makes the listing command run a
// C:\MY.BAT planted in the parent directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "state/shared_state.h"
#include "tests/hostile_support.h"

namespace {

using namespace hostile;
using job_scenario::ArchiveMembers;
using job_scenario::ArchiveTestsClean;
using job_scenario::MakeArchive;
using job_scenario::ReadToolRuns;
using job_scenario::ToolRun;

// A program in the parent directory of the installation directory that
// leaves a marker when it runs.
void PlantParentPrograms(const Session& s) {
  s.drive.MakeFile("MY.BAT", "@echo off\r\necho ran >\\MARKER.TXT\r\n");
  s.drive.MakeFile("MY", "#!/bin/sh\necho ran >\"$(dirname \"$0\")/MARKER.TXT\"\n");
  chmod((s.drive.Path() + "/MY").c_str(), 0755);
}

// The data directory: a file with a blank, a plain one and an archive with
// a blank in its name and in its members.
void MakeData(const Session& s) {
  s.drive.MakeFile("DATA/My Notes.txt", "my notes\n");
  s.drive.MakeFile("DATA/plain.txt", "plain\n");
  MakeArchive(s.drive, "DATA/Old Backup.zip",
              {{"Read Me.txt", "read me\n"},
               {"other.txt", "other\n"},
               {"sub dir/Inner File.txt", "inner\n"}});
}

// The file screen of DATA: the three names in order, blanks and all.
void ExpectDataListed(Session& s) {
  std::vector<std::string> expected = {"My Notes.txt", "Old Backup.zip", "plain.txt"};
  ASSERT_TRUE(s.term.WaitFor([&] { return ShownEntries(s) == expected; })) << s.term.Dump();
}

TEST(BlankNames, ZipAndUnzipJobsFromAnInstallationDirectoryWithABlank) {
  Session s("MY TOOLS");
  PlantParentPrograms(s);
  MakeData(s);
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(ExpectDataListed(s));

  // ZIP: the file with a blank and the plain one into an archive whose
  // path holds blanks.
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 3}));
  s.OpenZipMenu();
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\MY TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.drive.MakeDir("OUT DIR");
  s.term.Type("C:\\OUT DIR\\New Archive.zip");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  std::string made = s.drive.Path() + "/OUT DIR/New Archive.zip";
  EXPECT_TRUE(ArchiveTestsClean(made));
  EXPECT_EQ(ArchiveMembers(made), (std::vector<std::string>{"My Notes.txt", "plain.txt"}));
  EXPECT_EQ(ZipMember(made, "My Notes.txt"), "my notes\n");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();

  // UNZIP: the archive with a blank, two of its three members chosen on
  // the Extract Files screen, into a target with a blank.
  s.LeaveMenu();
  s.term.Type("Q");
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(ExpectDataListed(s));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({2}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\MY TOOLS] :")) << s.term.Dump();
  s.drive.MakeDir("UN DIR");
  s.term.Type("C:\\UN DIR");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor([&] { return screen::HelpActionText(s.term) == " EXTRACT  "; }, 30000))
      << s.term.Dump();
  ASSERT_TRUE(s.WaitFor("3 File(s)")) << s.term.Dump();
  ASSERT_TRUE(s.WaitFor("Read Me.txt")) << s.term.Dump();
  ASSERT_TRUE(s.WaitFor("sub dir/Inner Fil")) << s.term.Dump();
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Press(Key::Down, 2);
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 7, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();

  std::map<std::string, std::string> expected = {
      {"Read Me.txt", "read me\n"}, {"sub dir", "<dir>"}, {"sub dir/Inner File.txt", "inner\n"}};
  EXPECT_EQ(ReadTree(s.drive.Path() + "/UN DIR"), expected);
  EXPECT_FALSE(s.drive.Exists("MARKER.TXT")) << "a program in the parent directory ran";
  EXPECT_FALSE(s.drive.Exists("MY TOOLS/MARKER.TXT"));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
}

// The tails as the tools get them: a word with a blank in double quotes,
// split into one argument each; the list file carries the names whole.
TEST(BlankNames, WordsWithABlankTravelInDoubleQuotes) {
  Session s("MY TOOLS");
  PlantParentPrograms(s);
  MakeData(s);
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(ExpectDataListed(s));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2}));
  s.OpenZipMenu();
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\MY TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 30000)) << s.term.Dump();
  std::vector<ToolRun> runs = ReadToolRuns(s.LogPath());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].tail, " \"C:\\MY TOOLS\\NONAME.ZIP\" @files.$$$");
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"C:\\MY TOOLS\\NONAME.ZIP", "@files.$$$"}));
  ASSERT_EQ(runs[0].lists.size(), 1u);
  EXPECT_EQ(runs[0].lists[0], "My Notes.txt<CR><LF>Old Backup.zip<CR><LF>");
  EXPECT_EQ(runs[1].tail, " -v \"C:\\MY TOOLS\\NONAME.ZIP\"");
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"-v", "C:\\MY TOOLS\\NONAME.ZIP"}));
  EXPECT_FALSE(s.drive.Exists("MARKER.TXT"));
}

// The tails of a job: a word holding a blank in double quotes, blanks typed
// around a target outside them, everything else byte for byte as before.
TEST(BlankNames, CommandTailsQuoteWordsWithABlank) {
  const struct {
    const char* tool;
    const char* switches;
    const char* target;
    const char* archive;  // UNZIP only
    const char* tail;
  } cases[] = {
      {ZipTool, " ", "C:\\OUT DIR\\New Archive.zip", "",
       " \"C:\\OUT DIR\\New Archive.zip\" @files.$$$"},
      {ZipTool, " -ex ", "C:\\MY TOOLS\\NONAME.ZIP", "",
       " -ex \"C:\\MY TOOLS\\NONAME.ZIP\" @files.$$$"},
      {ZipTool, " ", " C:\\OUT\\x.zip ", "", "  C:\\OUT\\x.zip  @files.$$$"},
      {ZipTool, " ", "  C:\\MY OUT\\a.zip ", "", "   \"C:\\MY OUT\\a.zip\"  @files.$$$"},
      {UnzipTool, " -o ", "C:\\UN DIR", "Old Backup.zip",
       " -o \"Old Backup.zip\" \"C:\\UN DIR\\\" @files.$$$"},
      {UnzipTool, " ", "C:\\WORK", "x.zip ", " \"x.zip \" C:\\WORK\\ @files.$$$"},
      {UnzipTool, " -t ", "C:\\UTIL", "-o x.zip", " -t \".\\-o x.zip\" C:\\UTIL\\ @files.$$$"},
      {UnzipTool, " -o ", "D:\\WORK", "SAVE.ZIP", " -o SAVE.ZIP D:\\WORK\\ @files.$$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    SharedState.CurrentTool = c.tool;
    SharedState.SwitchText = c.switches;
    SharedState.TargetName = c.target;
    std::string tail = SharedState.CurrentTool == ZipTool
                           ? ZipCommandTail().CStr()
                           : UnzipCommandTail(TreePath(c.archive)).CStr();
    EXPECT_EQ(tail, c.tail);
  }
}

// A list file carries names whole: "x " and " y" name those files, not "x"
// or "y" beside them.
TEST(BlankNames, ListFilesCarryNamesWholeBlanksIncluded) {
  harness::TempDrive drive;
  for (const char* name : {"x", "x ", "y", " y", "My Notes.txt"})
    drive.MakeFile(std::string("DATA/") + name, name);
  drive.MakeFile("DATA/files.$$$", "x \r\n y\r\nMy Notes.txt\r\n");
  drive.MakeDir("OUT");
  std::string out;
  EXPECT_EQ(
      harness::RunCommand({harness::DistDir() + "/PKZIP.EXE", "C:\\OUT\\WHOLE.ZIP", "@files.$$$"},
                          drive.Path() + "/DATA", &out, {drive.DrivesEnv()}),
      0)
      << out;
  std::string archive = drive.Path() + "/OUT/WHOLE.ZIP";
  EXPECT_TRUE(ArchiveTestsClean(archive));
  std::vector<std::string> names = ZipNames(archive);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{" y", "My Notes.txt", "x "}));
  EXPECT_EQ(ZipMember(archive, "x "), "x ");
}

// zip.bat changes into an installation directory with a blank in double
// quotes, and starts the front end there, from anywhere.
TEST(BlankNames, ZipBatOfAnInstallationDirectoryWithABlank) {
  harness::TempDrive drive;
  drive.MakeDir("MY TOOLS");
  drive.MakeDir("WORK");
  std::string home = drive.Path() + "/MY TOOLS";
  for (const char* prog : {"bkd", "bkdinst", "PKZIP.EXE", "PKUNZIP.EXE", "COMMAND.COM"})
    fs::copy_file(harness::DistDir() + "/" + prog, home + "/" + prog,
                  fs::copy_options::overwrite_existing);
  drive.MakeFile("MY.BAT", "@echo off\r\necho ran >\\MARKER.TXT\r\n");
  harness::Terminal inst;
  inst.Start(home + "/bkdinst", {}, {drive.DrivesEnv('C'), "PATH=" + home}, home);
  ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN to continue installing Brackenday in C:\\MY TOOLS"))
      << inst.Dump();
  inst.Press(Key::Enter);
  ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN TO CONTINUE...")) << inst.Dump();
  inst.Press(Key::Enter);
  ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN to continue...")) << inst.Dump();
  inst.Press(Key::Enter);
  ASSERT_EQ(inst.WaitExit(), 0) << inst.Dump();
  EXPECT_EQ(drive.ReadFile("MY TOOLS/zip.bat"),
            "@echo off\r\ncls\r\ncd \"C:\\MY TOOLS\"\r\nbkd\r\n\r\n");

  harness::Terminal shell;
  shell.Start(home + "/COMMAND.COM", {"/C", "zip"}, {drive.DrivesEnv('C'), "PATH=" + home},
              drive.Path() + "/WORK");
  ASSERT_TRUE(shell.WaitForAnywhere("Current action is")) << shell.Dump();
  EXPECT_EQ(harness::CwdOfProcess(home + "/bkd"), fs::canonical(home).string());
  shell.Press(Key::Esc);
  EXPECT_EQ(shell.WaitExit(), 0);
  EXPECT_FALSE(drive.Exists("MARKER.TXT"));
}

// RunProgram splits a tail at blanks outside double quotes and takes the
// quotes away; the tail itself reaches the child byte for byte.
TEST(BlankNames, RunProgramReadsAQuotedWordAsOne) {
  harness::TempDrive drive;
  drive.MakeFile("ARGS.SH",
                 "#!/bin/sh\necho \"[$BKD_COMMAND_TAIL] $#\"; for a; do echo \"<$a>\"; done\n");
  chmod((drive.Path() + "/ARGS.SH").c_str(), 0755);
  harness::Terminal term;
  term.Start(
      std::string(BKD_DRIVERS_DIR) + "/shell_driver",
      {"program", "C:\\ARGS.SH", "-v", "\"C:\\MY", "TOOLS\\Old", "Backup.zip\"", "x\"\"y", "\"\""},
      {drive.DrivesEnv()}, drive.Path());
  ASSERT_TRUE(term.WaitForAnywhere("STATUS 0")) << term.Dump();
  EXPECT_TRUE(term.WaitForAnywhere("[-v \"C:\\MY TOOLS\\Old Backup.zip\" x\"\"y \"\"] 4"))
      << term.Dump();
  for (const char* arg : {"<-v>", "<C:\\MY TOOLS\\Old Backup.zip>", "<xy>", "<>"})
    EXPECT_TRUE(term.WaitForAnywhere(arg)) << arg << "\n" << term.Dump();
}

}  // namespace
