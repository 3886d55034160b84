// The Begin confirmation and the job runner: the command tails they build,
// and whole ZIP and UNZIP jobs run by the real bkd with the real tools or
// with a stand-in that records how it was started.
#include "jobs/jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/shared_state.h"
#include "tests/job_scenario.h"

namespace {

using harness::Key;
using job_scenario::ArchiveMembers;
using job_scenario::ArchiveTestsClean;
using job_scenario::MakeArchive;
using job_scenario::ReadToolRuns;
using job_scenario::Session;
using job_scenario::ToolRun;
namespace fs = std::filesystem;

// Expected rows are filled with blanks to 80 columns because Row() is compared over the full
// screen width: the 23 characters of "Hit [Enter] to continue" get 57 blanks. The text must not
// exceed 80 characters, since the subtraction is unsigned and would wrap to a huge count.
std::string Padded(const std::string& s) {
  return s + std::string(80 - s.size(), ' ');
}

// ---- Command tails -----------------------------------------------------------

struct TailCase {
  const char* tool;
  const char* home;
  // The switch text brings its own blanks on both sides, and the tail is joined without adding
  // others: " -ex " followed by the target gives " -ex C:\UTIL\NONAME.ZIP". A single blank stands
  // for no switches.
  const char* switches;
  const char* target;
  const char* archive;  // UNZIP only
  const char* program;
  const char* tail;
};

// The rows pin how the pieces are joined. A ZIP target goes in as given, while an UNZIP target
// gets a backslash without a look at its end: "C:" becomes "C:\", and "D:\WORK\" becomes
// "D:\WORK\\". The home directory is joined to the program name in the same way, so "C:" gives
// "C:\PKZIP.EXE".
const TailCase TailCases[] = {
    {ZipTool, "C:\\UTIL", " -ex ", "C:\\UTIL\\NONAME.ZIP", "", "C:\\UTIL\\PKZIP.EXE",
     " -ex C:\\UTIL\\NONAME.ZIP @files.$$$"},
    {ZipTool, "C:", " ", "C:\\NONAME.ZIP", "", "C:\\PKZIP.EXE", " C:\\NONAME.ZIP @files.$$$"},
    {ZipTool, "C:\\UTIL", " -es -z ", "d:\\x.zip", "", "C:\\UTIL\\PKZIP.EXE",
     " -es -z d:\\x.zip @files.$$$"},
    {UnzipTool, "C:\\UTIL", " -o ", "D:\\WORK", "SAVE.ZIP", "C:\\UTIL\\PKUNZIP.EXE",
     " -o SAVE.ZIP D:\\WORK\\ @files.$$$"},
    {UnzipTool, "C:", " ", "C:", "backup.zip", "C:\\PKUNZIP.EXE", " backup.zip C:\\ @files.$$$"},
    {UnzipTool, "C:\\UTIL", " -o ", "D:\\WORK\\", "SAVE.ZIP", "C:\\UTIL\\PKUNZIP.EXE",
     " -o SAVE.ZIP D:\\WORK\\\\ @files.$$$"},
    // A name that looks like a switch or a list file stays a name.
    {UnzipTool, "C:\\UTIL", " -t ", "C:\\UTIL", "-o.zip", "C:\\UTIL\\PKUNZIP.EXE",
     " -t .\\-o.zip C:\\UTIL\\ @files.$$$"},
    {UnzipTool, "C:\\UTIL", " -t ", "C:\\UTIL", "@all.zip", "C:\\UTIL\\PKUNZIP.EXE",
     " -t .\\@all.zip C:\\UTIL\\ @files.$$$"},
};

// The functions under test take their input from the global SharedState, so each row sets the four
// fields it depends on. Nothing is restored afterwards; a test added here must set what it reads.
TEST(CommandTails, AreJoinedByteForByte) {
  for (const TailCase& c : TailCases) {
    SharedState.CurrentTool = c.tool;
    SharedState.HomeDir = c.home;
    SharedState.SwitchText = c.switches;
    SharedState.TargetName = c.target;
    EXPECT_EQ(std::string(ToolProgramPath().CStr()), c.program);
    // The copy into std::string is made in the same full expression as the call, so a temporary
    // string behind CStr() still exists while its characters are read.
    std::string tail = SharedState.CurrentTool == ZipTool
                           ? ZipCommandTail().CStr()
                           : UnzipCommandTail(TreePath(c.archive)).CStr();
    EXPECT_EQ(tail, c.tail);
  }
}

// The lengths go far beyond what a 255-character string could hold. The target is 3 + 900 + 1 +
// 900 = 1804 characters, and the whole tail comes to 2065 with the switches, the 244-character
// archive name, the added backslash and the list file. A fixed buffer anywhere on the way would
// show up as a shortened tail.
TEST(CommandTails, LongHostNamesAreNeverCut) {
  std::string dir(900, 'D'), name(240, 'n');
  SharedState.CurrentTool = UnzipTool;
  SharedState.HomeDir = ("C:\\" + dir).c_str();
  SharedState.SwitchText = " -o ";
  SharedState.TargetName = ("C:\\" + dir + "\\" + dir).c_str();
  std::string archive = name + ".zip";
  EXPECT_EQ(std::string(UnzipCommandTail(TreePath(archive.c_str())).CStr()),
            " -o " + archive + " C:\\" + dir + "\\" + dir + "\\ @files.$$$");
  EXPECT_EQ(std::string(ToolProgramPath().CStr()), "C:\\" + dir + "\\PKUNZIP.EXE");
}

// The program path is built as home, backslash, name, so a home of "C:\" has to be cut to "C:" or
// the path would hold two backslashes. The other rows guard the limits of that cut: "C:\A\" keeps
// its last backslash, and a lone "\" without a drive letter stays as it is.
TEST(CommandTails, DriveRootLosesItsBackslashOnly) {
  const struct {
    const char* before;
    const char* after;
  } Cases[] = {{"C:\\", "C:"},           {"A:\\", "A:"}, {"E:\\", "E:"},         {"F:\\", "F:"},
               {"C:\\UTIL", "C:\\UTIL"}, {"C:", "C:"},   {"C:\\A\\", "C:\\A\\"}, {"\\", "\\"}};
  for (const auto& c : Cases) {
    SharedState.HomeDir = c.before;
    NormaliseHomeDir();
    EXPECT_EQ(std::string(SharedState.HomeDir.CStr()), c.after) << c.before;
  }
}

// The suffix depends on both the tool and the switches. The two ZIP rows give an empty text, one
// of them with the same single blank that means selective extraction for UNZIP. The switches -t
// and -v write no members out, so they have no suffix either.
TEST(BeginSuffixes, NameTheMemberSelectionOfUnzipJobs) {
  const struct {
    const char* tool;
    const char* switches;
    const char* suffix;
  } Cases[] = {
      {UnzipTool, " ", " with selective extraction to disk"},
      {ZipTool, " ", ""},
      {UnzipTool, " -o ", " with selective extraction (Overwrite Existing Files)"},
      {UnzipTool, " -p ", " with selective extraction to printer"},
      {UnzipTool, " -cm ", " with selective extraction to screen"},
      {UnzipTool, " -t ", ""},
      {UnzipTool, " -v ", ""},
      {ZipTool, " -ex ", ""},
  };
  for (const auto& c : Cases) {
    SharedState.CurrentTool = c.tool;
    SharedState.SwitchText = c.switches;
    EXPECT_STREQ(BeginSuffix(), c.suffix) << c.tool << "[" << c.switches << "]";
  }
}

// ---- Whole jobs on the real program ----------------------------------------------

// Tool runs whose tail hands over the list file (the job's own runs, not the
// member listing that the extraction screen asks for).
std::vector<ToolRun> JobRuns(const std::vector<ToolRun>& runs, const std::string& program) {
  // Both conditions are needed. A closing listing such as " -v C:\OUT\Saved.zip" is also a run of
  // the same program, but it names no list file and is dropped here. The order of the log is kept.
  std::vector<ToolRun> out;
  for (const ToolRun& r : runs)
    if (r.program == program && r.tail.find("@files.$$$") != std::string::npos) out.push_back(r);
  return out;
}

// Waits for the completion message of one archive; when the Extract Files
// screen comes first, tags every member and begins. A row echoing "done"
// belongs to an earlier archive's acknowledged message.
bool FinishArchive(Session& s, const std::string& completion) {
  // The whole screen is searched because the message has no fixed row. With two archives, the
  // first message may still be visible while the second one is awaited; its row then reads "HIT
  // RETURNdone" and is passed over.
  auto fresh = [&] {
    for (int r = 1; r <= 25; ++r) {
      std::string row = s.term.Row(r);
      if (row.find(completion) != std::string::npos && row.find("done") == std::string::npos)
        return true;
    }
    return false;
  };
  bool extractScreen = false;
  // One wait covers both outcomes, since switches such as -o lead through the Extract Files screen
  // first. The flag is set again at each poll, so after a successful wait it tells which of the
  // two ended it.
  if (!s.term.WaitFor(
          [&] {
            extractScreen = screen::HelpActionText(s.term) == " EXTRACT  ";
            return extractScreen || fresh();
          },
          30000))
    return false;
  if (extractScreen) {
    s.term.Type("S");
    s.term.Type("B");
    // The completion message can come only after the tagging and the begin key, so it gets a
    // second wait with a time limit of its own.
    if (!s.term.WaitFor(fresh, 30000)) return false;
  }
  return true;
}

// Acknowledges a completion message, typing a word that marks it as seen.
void Acknowledge(Session& s) {
  // The echo must be on the screen before Enter is pressed: it is what lets FinishArchive tell
  // this message from the next one. A failed ASSERT leaves just this function, which is why
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  s.term.Type("done");
  ASSERT_TRUE(s.WaitFor("HIT RETURNdone")) << s.term.Dump();
  s.term.Press(Key::Enter);
}

// Follows one ZIP job from the tags to the reopened menu. ZETA.BIN stays untagged as the control:
// it must be missing both from the closing listing and from the archive.
TEST(ZipJob, TypicalJobArchivesTheTaggedFilesAndComesBackToTheMenu) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha text\n");
  s.drive.MakeFile("DATA/BETA.DOC", std::string(3000, 'b'));
  s.drive.MakeFileOfSize("DATA/GAMMA.EXE", 5000);
  s.drive.MakeFile("DATA/ZETA.BIN", "not tagged");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2, 3}));
  s.OpenZipMenu();
  s.ChooseZipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  // The row joins the program name, the switch text " -ex " and the suffix, which is empty for a
  // ZIP job.
  EXPECT_EQ(s.term.Row(6), Padded("Current Action - PKZIP.EXE -ex "));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  EXPECT_NE(s.RowOf(" Type the path and name of the target zipfile...."), 0);
  EXPECT_NE(s.RowOf("     example - c:\\dos\\util\\zipper.zip "), 0);
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();

  // The closing listing stands above the message.
  int done = s.RowOf("ZIP COMPLETE HIT RETURN ");
  // RowOf gives 0 for a text that is not on the screen. The check for a row above 0 is therefore
  // needed beside the comparison with the message row, which a missing name would pass.
  for (const char* name : {"ALPHA.TXT", "BETA.DOC", "GAMMA.EXE"}) {
    int row = s.RowOf(name);
    EXPECT_GT(row, 0) << name << "\n" << s.term.Dump();
    EXPECT_LT(row, done) << name;
  }
  EXPECT_EQ(s.RowOf("ZETA.BIN"), 0) << s.term.Dump();

  std::string archive = s.HomeHost() + "/NONAME.ZIP";
  ASSERT_TRUE(s.drive.Exists("TOOLS/NONAME.ZIP"));
  EXPECT_TRUE(ArchiveTestsClean(archive));
  // The members are compared as an ordered list, so this also pins that they are stored in the
  // order of the file screen.
  EXPECT_EQ(ArchiveMembers(archive),
            (std::vector<std::string>{"ALPHA.TXT", "BETA.DOC", "GAMMA.EXE"}));
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));

  // Back on the file screen: read again, nothing tagged, the ZIP menu open.
  s.term.Press(Key::Enter);
  // The wait comes before the checks below, because they read the screen at once and could
  // otherwise meet a half-drawn one.
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  EXPECT_EQ(s.term.Text(1, 3, 13), "DIR = C:\\DATA");
  for (int e = 1; e <= 4; ++e) EXPECT_FALSE(s.Tagged(e)) << "entry " << e;
  EXPECT_EQ(screen::TaggedCountText(s.term), "  0");
  EXPECT_EQ(s.ZipOptionShown(), "1               ");
}

// Uses the recorder to see exactly what bkd hands over. Entries 1 and 3 are tagged with a gap
// between them, so a list built from a range instead of the tags would wrongly contain BETA.DOC.
TEST(ZipJob, CommandTailsAndListFileReachTheTool) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "a");
  s.drive.MakeFile("DATA/BETA.DOC", "b");
  s.drive.MakeFile("DATA/GAMMA.EXE", "c");
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 3}));
  s.OpenZipMenu();
  s.ChooseZipOption("2", "2               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  // The mixed case of the typed name must reach the tool unchanged, in the job itself and in the
  // listing that follows.
  s.term.Type("C:\\OUT\\Saved.zip");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 30000)) << s.term.Dump();

  // The log is read after the completion message, when the job run and the closing listing are
  // both behind it. Read earlier, it could hold one run instead of two.
  std::vector<ToolRun> runs = ReadToolRuns(s.LogPath());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].program, "PKZIP.EXE");
  EXPECT_EQ(runs[0].tail, " -es C:\\OUT\\Saved.zip @files.$$$");
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-es", "C:\\OUT\\Saved.zip", "@files.$$$"}));
  ASSERT_EQ(runs[0].lists.size(), 1u);
  // The last name also ends with CR and LF. The log spells the two characters out, which lets a
  // list of several names fit on one log line.
  EXPECT_EQ(runs[0].lists[0], "ALPHA.TXT<CR><LF>GAMMA.EXE<CR><LF>");
  // The list holds bare names, so they can be found only if the tool is started in the directory
  // of the tagged files.
  EXPECT_EQ(runs[0].cwd, s.drive.Path() + "/DATA");
  EXPECT_EQ(runs[1].program, "PKZIP.EXE");
  // The closing listing is a run of its own, with -v and no list file.
  EXPECT_EQ(runs[1].tail, " -v C:\\OUT\\Saved.zip");
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
}

// Checks how a target typed without a final backslash is passed on: "C:\WORK" reaches the tool as
// "C:\WORK\". The archive goes as the bare name SAVE.ZIP, which works because the tool runs in
// DATA.
TEST(UnzipJob, OverwriteWithTypedTargetGivesTheTailByteForByte) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", {{"one.txt", "one"}}));
  s.drive.MakeDir("WORK");
  s.InstallPrograms(false, true, true);
  s.Start({"RECORD_TOOL_DELEGATE=" + harness::DistDir()});
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("2", "2               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  EXPECT_NE(s.RowOf(" Type the path of target directory to UnZip to.."), 0);
  EXPECT_NE(s.RowOf("     example - c:\\dos\\util "), 0);
  s.term.Type("C:\\WORK");
  s.term.Press(Key::Enter);
  // The two blanks before COMPLETE come from the switch text: "UNZIP", " -o " and " COMPLETE" are
  // put together as they are. Without switches the same message reads "UNZIP  COMPLETE".
  ASSERT_TRUE(FinishArchive(s, "UNZIP -o  COMPLETE - HIT RETURN")) << s.term.Dump();

  // The run that lists the members for the extraction screen is in the log as well, so the count
  // of one holds only after filtering.
  std::vector<ToolRun> runs = JobRuns(ReadToolRuns(s.LogPath()), "PKUNZIP.EXE");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].tail, " -o SAVE.ZIP C:\\WORK\\ @files.$$$");
  EXPECT_EQ(runs[0].cwd, s.drive.Path() + "/DATA");
  ASSERT_NO_FATAL_FAILURE(Acknowledge(s));
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
}

// An empty home puts the programs in the root of the drive, where a wrongly joined path would show
// a doubled or missing backslash. The default archive, the ZIP tail and the UNZIP tail are all
// checked in one session, so the second job also proves that the first left the program usable.
TEST(Jobs, TailsWhenHomeIsADriveRoot) {
  Session s("");
  s.drive.MakeFile("DATA/NOTE.TXT", "n");
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", {{"one.txt", "one"}}));
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenZipMenu();
  s.ChooseZipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 30000)) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  s.LeaveMenu();

  // A test job: no target is asked, the tail ends in the root, the tags stay.
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({2}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("5", "5               ");
  s.LeaveMenu();
  s.Begin();
  EXPECT_EQ(s.term.Row(8), Padded("Hit [Enter] to continue"));
  s.term.Press(Key::Enter);
  // A test job does not pass through the Extract Files screen, so a plain wait is enough here and
  // FinishArchive is not needed.
  ASSERT_TRUE(s.WaitFor("UNZIP -t  COMPLETE - HIT RETURN")) << s.term.Dump();
  EXPECT_EQ(s.RowOf("Default = ["), 0);
  EXPECT_NE(s.RowOf("RECORDED PKUNZIP.EXE"), 0);
  ASSERT_NO_FATAL_FAILURE(Acknowledge(s));
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  // A test changes nothing on the disk and keeps its tags, unlike an extraction job, after which
  // the directory is read again and the tags are gone.
  EXPECT_TRUE(s.Tagged(2));

  // Both jobs were logged to the same file, so the runs are told apart by program name.
  std::vector<ToolRun> zips = JobRuns(ReadToolRuns(s.LogPath()), "PKZIP.EXE");
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_EQ(zips[0].tail, " -ex C:\\NONAME.ZIP @files.$$$");
  std::vector<ToolRun> unzips = JobRuns(ReadToolRuns(s.LogPath()), "PKUNZIP.EXE");
  ASSERT_EQ(unzips.size(), 1u);
  EXPECT_EQ(unzips[0].tail, " -t SAVE.ZIP C:\\ @files.$$$");
}

TEST(UnzipJob, TwoArchivesRunOnceEachIntoTheTypedTarget) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(
      MakeArchive(s.drive, "DATA/ALPHA.ZIP", {{"one.txt", "first\n"}, {"two.txt", "second\n"}}));
  // The lower-case name checks that an archive is recognised by its extension whatever the case.
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/backup.zip", {{"three.txt", "third\n"}}));
  s.drive.MakeFile("DATA/NOTES.TXT", "notes");
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  // ALPHA.ZIP, backup.zip, NOTES.TXT: all three tagged, two are archives.
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2, 3}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("2", "2               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(FinishArchive(s, "UNZIP -o  COMPLETE - HIT RETURN")) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(Acknowledge(s));
  // The first message has been marked with "done", so this wait can be met only by the message of
  // the second archive.
  ASSERT_TRUE(FinishArchive(s, "UNZIP -o  COMPLETE - HIT RETURN")) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(Acknowledge(s));
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();

  EXPECT_EQ(s.drive.ReadFile("OUT/one.txt"), "first\n");
  EXPECT_EQ(s.drive.ReadFile("OUT/two.txt"), "second\n");
  EXPECT_EQ(s.drive.ReadFile("OUT/three.txt"), "third\n");
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
  // An extraction job reads the list again.
  for (int e = 1; e <= 3; ++e) EXPECT_FALSE(s.Tagged(e)) << "entry " << e;
}

// The missing program is noticed only after the target prompt has been answered. The job then
// cleans up, prints its hint and ends bkd, so the test waits for the exit instead of the menu.
TEST(ZipJob, MissingToolStopsWithItsHintAndExitCodeZero) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha");
  s.InstallPrograms(false, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Press(Key::Enter);
  EXPECT_EQ(s.term.WaitExit(30000), 0) << s.term.Dump();

  // The hint stays readable after the program has ended.
  ASSERT_TRUE(s.WaitFor("Cannot find PKZIP.EXE - copy PKZIP.EXE into the same")) << s.term.Dump();
  int row = s.RowOf("Cannot find PKZIP.EXE");
  EXPECT_EQ(s.term.Row(row), Padded("Cannot find PKZIP.EXE - copy PKZIP.EXE into the same "));
  EXPECT_EQ(s.term.Row(row + 1), Padded("directory as BKD.EXE and try again"));
  EXPECT_EQ(s.term.Row(row + 2),
            Padded("Also, always run BKD.EXE from the directory where it resides"));
  // The clean-up of unzip.lst, which a ZIP job never made, reported above.
  EXPECT_NE(s.RowOf("File not found"), 0) << s.term.Dump();
  // The clean-up has to run before the hint is printed; in the other order its own message would
  // stand below the hint.
  EXPECT_LT(s.RowOf("File not found"), row);
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
}

// The -t job asks for no target, so a single Enter leads straight to the missing program. No
// completion message may appear, since no archive was handled.
TEST(UnzipJob, MissingToolStopsWithItsHintAndCleansUp) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", {{"one.txt", "one"}}));
  s.InstallPrograms(true, false);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("5", "5               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  EXPECT_EQ(s.term.WaitExit(30000), 0) << s.term.Dump();
  ASSERT_TRUE(s.WaitFor("Cannot find PKUNZIP.EXE - copy PKUNZIP.EXE into the same"))
      << s.term.Dump();
  int row = s.RowOf("Cannot find PKUNZIP.EXE");
  EXPECT_EQ(s.term.Row(row), Padded("Cannot find PKUNZIP.EXE - copy PKUNZIP.EXE into the same "));
  EXPECT_EQ(s.term.Row(row + 1), Padded("directory as BKD.EXE and try again"));
  EXPECT_EQ(s.RowOf("COMPLETE - HIT RETURN"), 0);
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
}

// A file of zero bytes can be tagged but is not handed to the tool. With no other file tagged, the
// job ends before the target prompt: the message comes right after the Enter that confirms Begin.
// The tag is gone afterwards.
TEST(Jobs, OnlyEmptyFilesTaggedRunsNothing) {
  Session s;
  s.drive.MakeFile("DATA/EMPTY.TXT", "");
  s.drive.MakeFile("DATA/FULL.TXT", "full");
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitForText(1, 1, "NO FILES SELECTED - HIT RETURN")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  EXPECT_FALSE(s.Tagged(1));
  EXPECT_TRUE(ReadToolRuns(s.LogPath()).empty());
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
}

// ZIPLIST.BAK has ZIP in its name but not as its extension, so it must not count as an archive.
// Unlike a job with just empty files, this one asks for the target first and finds out later that
// there is nothing to do.
TEST(UnzipJob, OnlyNonArchivesTaggedSaysNothingToUnzip) {
  Session s;
  s.drive.MakeFile("DATA/NOTES.TXT", "notes");
  s.drive.MakeFile("DATA/ZIPLIST.BAK", "list");
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2}));
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("No ZipFiles Selected - Nothing to UNZIP ")) << s.term.Dump();
  int row = s.RowOf("No ZipFiles Selected");
  // The screen can arrive in pieces: wait for the line below, not just see it.
  EXPECT_TRUE(s.term.WaitForText(1, row + 1, "HIT RETURN")) << s.term.Dump();
  EXPECT_TRUE(ReadToolRuns(s.LogPath()).empty());
  // The list file is gone: one left standing would stop the next job.
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
}

TEST(Begin, EscKeepsTagsAndTotalsAndOpensTheMenu) {
  Session s;
  s.drive.MakeFile("DATA/A.TXT", std::string(100, 'a'));
  s.drive.MakeFile("DATA/B.TXT", std::string(200, 'b'));
  s.drive.MakeFile("DATA/C.TXT", std::string(300, 'c'));
  s.InstallPrograms(true, true, true);
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 3}));
  s.Begin();
  // Keys other than Enter and Esc do nothing, B included.
  s.term.Type("Bx ");
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  EXPECT_TRUE(s.Tagged(1));
  EXPECT_FALSE(s.Tagged(2));
  EXPECT_TRUE(s.Tagged(3));
  EXPECT_EQ(screen::TaggedCountText(s.term), "  2");
  // The total is right-aligned in ten columns: 100 + 300 = 400 for A.TXT and C.TXT, without the
  // 200 of B.TXT.
  EXPECT_EQ(s.term.Text(22, 20, 10), "       400");
  EXPECT_EQ(s.term.At(12, 4).bg, 6);  // the highlight is back on entry 1
  EXPECT_TRUE(ReadToolRuns(s.LogPath()).empty());
}

// Esc at the archive prompt of a ZIP job and at the target prompt of an
// UNZIP job, with a few characters typed: nothing runs, no list file is
// made, and the file screen comes back with its tags, totals and menu; a
// job begun again then runs as usual.
TEST(Jobs, EscAtTheTargetPromptBacksOutWithTheTags) {
  struct Case {
    const char* title;
    bool unzip;
    const char* prompt;
  };
  for (const Case& c : {Case{"ZIP", false, "Default = [C:\\TOOLS\\NONAME.ZIP] :"},
                        Case{"UNZIP", true, "Default = [C:\\TOOLS] :"}}) {
    SCOPED_TRACE(c.title);
    // Each case gets its own drive and log, so the checks for an empty log and for absent files
    // are not disturbed by the case before.
    Session s;
    s.drive.MakeFile("DATA/A.TXT", std::string(100, 'a'));
    ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/B.ZIP", {{"b.txt", "bravo"}}));
    s.drive.MakeFile("DATA/C.TXT", std::string(300, 'c'));
    s.InstallPrograms(true, true, true);
    s.Start({"RECORD_TOOL_DELEGATE=" + harness::DistDir()});
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", c.unzip));
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({2, 3}));
    // The totals follow the tag mark: B.ZIP and C.TXT.
    auto totalsShown = [&] {
      // The size of B.ZIP depends on the zip program, so the expected sum is taken from the file
      // itself plus the 300 bytes of C.TXT. The test for a non-blank field must stay ahead of
      // std::stoll, which throws when there is no number to read.
      std::string b = s.Bytes();
      return s.Count() == "  2" && b.find_first_not_of(' ') != std::string::npos &&
             std::stoll(b) ==
                 static_cast<long long>(fs::file_size(s.drive.Path() + "/DATA/B.ZIP")) + 300;
    };
    ASSERT_TRUE(s.term.WaitFor(totalsShown)) << s.term.Dump();
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor(c.prompt)) << s.term.Dump();
    s.term.Type("C:\\HALF");
    // Waiting for the echo makes sure that Esc meets a partly typed answer and not an empty
    // prompt.
    ASSERT_TRUE(s.WaitFor(std::string(c.prompt) + "C:\\HALF")) << s.term.Dump();
    s.term.Press(Key::Esc);
    ASSERT_TRUE(c.unzip ? s.WaitForUnzipMenu() : s.WaitForZipMenu()) << s.term.Dump();
    EXPECT_FALSE(s.Tagged(1));
    EXPECT_TRUE(s.Tagged(2));
    EXPECT_TRUE(s.Tagged(3));
    EXPECT_TRUE(s.term.WaitFor(totalsShown)) << s.term.Dump();
    EXPECT_TRUE(ReadToolRuns(s.LogPath()).empty());
    EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
    EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
    EXPECT_EQ(s.RowOf("C:\\HALF"), 0) << s.term.Dump();

    // The same tags go to the tool when the job is begun again.
    s.LeaveMenu();
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor(c.prompt)) << s.term.Dump();
    s.term.Press(Key::Enter);
    if (c.unzip) {
      // Without switches an UNZIP job extracts selectively, so it stops at this screen until
      // members are tagged and the extraction is begun.
      ASSERT_TRUE(s.term.WaitFor([&] { return screen::HelpActionText(s.term) == " EXTRACT  "; }))
          << s.term.Dump();
      s.term.Type("SB");
      ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();
    } else {
      ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 30000)) << s.term.Dump();
    }
    std::vector<ToolRun> runs = ReadToolRuns(s.LogPath());
    ASSERT_FALSE(runs.empty());
    // Just the ZIP case looks at the first run's list, because the first run of an UNZIP job can
    // be the member listing, which takes no list file.
    if (!c.unzip) {
      ASSERT_EQ(runs[0].lists.size(), 1u);
      EXPECT_EQ(runs[0].lists[0], "B.ZIP<CR><LF>C.TXT<CR><LF>");
    }
  }
}

// PKZIP warns (a tagged file vanished before the job) but writes the
// archive: its message stays until Enter, then the archive is listed as
// after every ZIP job, and the job is said again to be not complete.
TEST(ZipJob, AfterAWarningTheArchiveIsListedAndTheJobIsNotComplete) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
  s.drive.MakeFile("DATA/BETA.TXT", "beta\n");
  s.drive.MakeFile("DATA/GAMMA.TXT", "gamma\n");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2, 3}));
  // The file has to vanish after it was tagged and before the job begins. Its name then still goes
  // into the list, and the tool has something to warn about.
  fs::remove(s.drive.Path() + "/DATA/BETA.TXT");
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ", 60000))
      << s.term.Dump();
  EXPECT_NE(s.RowOf("no file matches BETA.TXT"), 0) << s.term.Dump();
  EXPECT_EQ(s.RowOf("There is no archive"), 0) << s.term.Dump();

  s.term.Press(Key::Enter);
  // This text differs from the earlier message, which goes on with "- see PKZIP's messages", so
  // the wait cannot be met by what was on the screen before Enter.
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  int done = s.RowOf("ZIP NOT COMPLETE HIT RETURN ");
  for (const char* name : {"ALPHA.TXT", "GAMMA.TXT"}) {
    int row = s.RowOf(name);
    EXPECT_GT(row, 0) << name << "\n" << s.term.Dump();
    EXPECT_LT(row, done) << name;
  }
  EXPECT_EQ(s.RowOf("no file matches"), 0) << "the listing starts on a clear screen\n"
                                           << s.term.Dump();
  EXPECT_EQ(ArchiveMembers(s.HomeHost() + "/NONAME.ZIP"),
            (std::vector<std::string>{"ALPHA.TXT", "GAMMA.TXT"}));
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
}

// PKZIP fails and leaves no archive at all: the job says so above its
// message, and goes back to the file screen after Enter, with no listing.
TEST(ZipJob, WithNoArchiveLeftTheJobSaysSo) {
  Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
  s.drive.MakeFile("DATA/OTHER.TXT", "not tagged\n");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  // The one tagged file is removed, so the list names nothing that exists and the tool has no
  // member to store.
  fs::remove(s.drive.Path() + "/DATA/ALPHA.TXT");
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("C:\\OUT\\NEW");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ", 60000))
      << s.term.Dump();
  // The name is repeated as it was typed, with no extension added. The next check needs this one:
  // a missing line would give row 0 and make the sum below meaningless.
  int said = s.RowOf("There is no archive C:\\OUT\\NEW - PKZIP left none.");
  EXPECT_NE(said, 0) << s.term.Dump();
  EXPECT_EQ(said + 1, s.RowOf("ZIP NOT COMPLETE - see PKZIP's messages above")) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  // The failed job must not leave behind the directory named in the typed target.
  EXPECT_FALSE(s.drive.Exists("OUT"));
}

}  // namespace
