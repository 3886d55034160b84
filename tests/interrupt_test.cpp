// Interruptions as a user meets them: Ctrl-C on every screen of bkd and of
// the installer ends the program with 255, the terminal given back as Esc
// and Y give it (modes restored, screen blanked); Ctrl-C while PKZIP runs stops PKZIP
// and not the front end; and the front end killed in the middle of a job
// loses no file and leaves the old archive as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"
#include "tests/tour_scenario.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using tour::Tour;

// ---- Ctrl-C on every screen ----------------------------------------------------

// One screen: how to get there from a fresh start, a text that stands on it
// and must still be readable after the end, and the scratch files that stood
// on the drive while it waited (and so may be left).
struct ScreenCase {
  const char* name;
  const char* program;  // bkd or bkdinst
  std::function<void(Tour&)> reach;
  std::string shown;
  std::vector<std::string> scratchWhileWaiting;
  std::vector<std::string> scratchLeft;  // the job removes its own on the way out
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture of every case: a few files in C:\DATA and an archive of two
// members.
void Prepare(Tour& s) {
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
  s.drive.MakeFile("DATA/BETA.TXT", "beta beta\n");
  ASSERT_NO_FATAL_FAILURE(job_scenario::MakeArchive(s.drive, "DATA/SAVE.ZIP",
                                                    {{"ONE.TXT", "one\n"}, {"TWO.TXT", "two\n"}}));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  s.Install(harness::DistDir() + "/bkdinst", "bkdinst");
}

void WaitStartScreen(Tour& s) {
  ASSERT_TRUE(s.term.WaitFor([&] {
    return screen::ShowsStartScreen(s.term) && s.term.CursorRow() == 10 &&
           s.term.CursorColumn() == 29;
  })) << s.term.Dump();
}

// Tags the entry named name on the file screen (highlight on entry 1).
void TagByName(Tour& s, const std::string& name) {
  int row = tour::FileRowOf(s.term, name);
  ASSERT_NE(row, 0) << name << "\n" << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({row - 3}));
}

// From the start screen to the Begin confirmation of a ZIP job on ALPHA.TXT
// or an UNZIP job on SAVE.ZIP.
void ToBegin(Tour& s, bool unzip) {
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", unzip));
  ASSERT_TRUE(s.term.WaitFor([&] { return tour::FileRowOf(s.term, "SAVE.ZIP") != 0; }))
      << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(TagByName(s, unzip ? "SAVE.ZIP" : "ALPHA.TXT"));
  s.Begin();
}

// Up to the target prompt, with part of a name typed.
void ToTargetPrompt(Tour& s, bool unzip) {
  ASSERT_NO_FATAL_FAILURE(ToBegin(s, unzip));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor(unzip ? "Default = [C:\\TOOLS] :" : "Default = [C:\\TOOLS\\NONAME.ZIP] :"))
      << s.term.Dump();
  s.term.Type("C:\\HALF");
  ASSERT_TRUE(s.WaitFor(":C:\\HALF")) << s.term.Dump();
}

std::vector<ScreenCase> ScreenCases() {
  return {
      {"StartScreen",
       "bkd",
       [](Tour& s) { WaitStartScreen(s); },
       "Select Drive?? A,B,C,D,E  [return for C:\\] ",
       {},
       {}},
      {"PathFunction",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(WaitStartScreen(s));
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.term.WaitFor([&] {
           return s.term.Text(1, 4, 14) == "ROOT DIRECTORY" && tour::RowHighlighted(s.term, 4) &&
                  tour::RowOf(s.term, "\\DATA ") != 0;
         })) << s.term.Dump();
       },
       "Path Function",
       {},
       {}},
      {"FileFunction",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
         ASSERT_TRUE(s.term.WaitFor([&] { return tour::FileRowOf(s.term, "SAVE.ZIP") != 0; }))
             << s.term.Dump();
       },
       "DIR = C:\\DATA ",
       {},
       {}},
      {"ZipOptionMenu",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
         s.OpenZipMenu();
       },
       "ZIP Option Menu",
       {},
       {}},
      {"UnzipOptionMenu",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
         s.OpenUnzipMenu();
       },
       "UNZIP Option Menu",
       {},
       {}},
      {"BeginConfirmation",
       "bkd",
       [](Tour& s) { ToBegin(s, false); },
       "or  [ESC] to select more files or change options",
       {},
       {}},
      {"ZipTargetPrompt",
       "bkd",
       [](Tour& s) { ToTargetPrompt(s, false); },
       "Default = [C:\\TOOLS\\NONAME.ZIP] :C:\\HALF",
       {},
       {}},
      {"UnzipTargetPrompt",
       "bkd",
       [](Tour& s) { ToTargetPrompt(s, true); },
       "Default = [C:\\TOOLS] :C:\\HALF",
       {},
       {}},
      // The job's list file and the member listing stand while the screen
      // waits; Ctrl-C leaves them as they are.
      {"ExtractFiles",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(ToTargetPrompt(s, true));
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.term.WaitFor(
             [&] {
               return screen::HelpActionText(s.term) == " EXTRACT  " &&
                      tour::RowHighlighted(s.term, 5) && s.term.CursorRow() == 5;
             },
             30000))
             << s.term.Dump();
       },
       " EXTRACT  ",
       {"DATA/files.$$$", "DATA/unzip.lst"},
       {}},
      {"ShellPrompt",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
         s.OpenZipMenu();
         s.term.Type("7");
         ASSERT_TRUE(s.WaitFor("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
       },
       "Current Directory = C:\\DATA",
       {},
       {}},
      {"ZipCompletion",
       "bkd",
       [](Tour& s) {
         ASSERT_NO_FATAL_FAILURE(ToBegin(s, false));
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
       },
       "ZIP COMPLETE HIT RETURN ",
       {},
       {}},
      {"InstallerToolCheck",
       "bkdinst",
       [](Tour& s) {
         ASSERT_TRUE(s.WaitFor("HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
             << s.term.Dump();
       },
       "Found pkunzip.exe in C:\\TOOLS",
       {},
       {}},
      {"InstallerExplanation",
       "bkdinst",
       [](Tour& s) {
         ASSERT_TRUE(s.WaitFor("HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
             << s.term.Dump();
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.WaitFor("HIT RETURN TO CONTINUE...")) << s.term.Dump();
       },
       "This program creates the batch file that you will need",
       {},
       {}},
      {"InstallerPathReport",
       "bkdinst",
       [](Tour& s) {
         ASSERT_TRUE(s.WaitFor("HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
             << s.term.Dump();
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.WaitFor("HIT RETURN TO CONTINUE...")) << s.term.Dump();
         s.term.Press(Key::Enter);
         ASSERT_TRUE(s.WaitFor("HIT RETURN to continue...")) << s.term.Dump();
       },
       "You current path specification is.....",
       {},
       {}},
  };
}

class CtrlC : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(CtrlC, EndsWith255AndGivesTheTerminalBack) {
  const ScreenCase& c = GetParam();
  Tour s;
  ASSERT_NO_FATAL_FAILURE(Prepare(s));
  const auto before = tour::Snapshot(s.drive.Path());
  if (std::string(c.program) == "bkdinst")
    s.StartProgram("bkdinst", {"PATH=" + s.HomeHost() + ":/usr/bin:/bin"});
  else
    s.StartProgram();
  ASSERT_NO_FATAL_FAILURE(c.reach(s));
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), c.scratchWhileWaiting);

  s.term.Press(Key::CtrlC);
  EXPECT_EQ(s.term.WaitExit(20000), 255) << s.term.Dump();
  EXPECT_EQ(s.ModesAfterExit(), "restored");
  // The terminal is given back as Esc and Y give it: nothing of the screen
  // is printed into the shell.
  EXPECT_EQ(tour::RowOf(s.term, c.shown), 0) << "the last screen was left\n" << s.term.Dump();
  EXPECT_EQ(tour::RowOf(s.term, "Brackenday"), 0) << s.term.Dump();

  // Nothing of the user's changed; no scratch file left; the installer wrote
  // no zip.bat.
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), c.scratchLeft);
  auto after = tour::Snapshot(s.drive.Path());
  for (const auto& [path, print] : before) EXPECT_EQ(after[path], print) << path;
  EXPECT_FALSE(s.drive.Exists("TOOLS/zip.bat"));
  EXPECT_TRUE(fs::is_empty(s.drive.Path() + "/OUT"));
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, CtrlC, ::testing::ValuesIn(ScreenCases()),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return info.param.name;
                         });

// ---- A long PKZIP job, interrupted ---------------------------------------------

constexpr std::uint64_t BigSize = 200ULL << 20;

// C:\DATA with a large text and three small files, all to be moved into the
// existing archive C:\ARC\TOUR.ZIP, which holds one older member.
struct LongJob {
  Tour s;
  std::map<std::string, std::string> originals;
  std::string archive;
  std::string archivePrint;

  void Prepare() {
    s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
    s.drive.MakeFile("DATA/BETA.TXT", std::string(5000, 'b'));
    s.drive.MakeFile("DATA/GAMMA.TXT", "gamma\n");
    tour::WriteWordText(s.drive.Path() + "/DATA/BIG.TXT", BigSize);
    ASSERT_NO_FATAL_FAILURE(
        job_scenario::MakeArchive(s.drive, "ARC/TOUR.ZIP", {{"OLD.TXT", "older member\n"}}));
    s.InstallPrograms();
    originals = tour::Snapshot(s.drive.Path() + "/DATA");
    archive = s.drive.Path() + "/ARC/TOUR.ZIP";
    archivePrint = tour::Fingerprint(archive);
  }

  // Starts the move job over every file and waits until PKZIP shows its
  // running percentage on the large file.
  void StartJob() {
    s.StartProgram();
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
    ASSERT_TRUE(s.term.WaitFor([&] { return tour::FileRowOf(s.term, "GAMMA.TXT") != 0; }))
        << s.term.Dump();
    s.term.Type("S");
    ASSERT_TRUE(s.term.WaitFor([&] { return s.Tagged(4); })) << s.term.Dump();
    s.OpenZipMenu();
    s.ChooseZipOption("5", "5               ");
    s.LeaveMenu();
    s.Begin();
    EXPECT_NE(s.term.Row(6).find("Current Action - PKZIP.EXE -m "), std::string::npos)
        << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
    s.term.Type("C:\\ARC\\TOUR.ZIP");
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.term.WaitFor([&] { return RunningPercentShown(); }, 60000)) << s.term.Dump();
  }

  bool RunningPercentShown() const {
    for (int r = 1; r <= 25; ++r) {
      std::string row = s.term.Row(r);
      if (row.find("BIG.TXT") != std::string::npos && row.find("Deflating") != std::string::npos &&
          row.find('%') != std::string::npos && row.find("done") == std::string::npos)
        return true;
    }
    return false;
  }

  // No file lost or changed in C:\DATA (the list file aside), the archive
  // byte for byte as before and sound, nothing else beside it.
  void ExpectNothingLost() const {
    auto now = tour::Snapshot(s.drive.Path() + "/DATA");
    now.erase("files.$$$");
    EXPECT_EQ(now, originals);
    EXPECT_EQ(tour::Fingerprint(archive), archivePrint) << "the old archive changed";
    EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
    EXPECT_EQ(job_scenario::ArchiveMembers(archive), std::vector<std::string>{"OLD.TXT"});
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(s.drive.Path() + "/ARC"))
      beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"TOUR.ZIP"})
        << "a temporary file was left beside the archive";
    EXPECT_FALSE(s.drive.Exists("TOOLS/NONAME.ZIP"));
  }
};

TEST(ToolInterrupted, CtrlCStopsPkzipAndTheFrontEndGoesOn) {
  LongJob job;
  ASSERT_NO_FATAL_FAILURE(job.Prepare());
  ASSERT_NO_FATAL_FAILURE(job.StartJob());
  Tour& s = job.s;
  pid_t bkd = tour::FindProcess(s.HomeHost() + "/bkd");
  ASSERT_NE(bkd, 0);
  s.term.Press(Key::CtrlC);
  // PKZIP says it stopped; the front end cleans up, leaves PKZIP's messages
  // on the screen, says the job did not complete and waits.
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ", 60000))
      << s.term.Dump();
  EXPECT_EQ(tour::RowOf(s.term, "ZIP COMPLETE HIT RETURN "), 0) << s.term.Dump();
  EXPECT_FALSE(tour::ProcessEnded(bkd));
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), std::vector<std::string>{});
  job.ExpectNothingLost();

  // Enter lists the archive as it now is, the old one, and says again that
  // the job did not complete.
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  EXPECT_NE(tour::RowOf(s.term, "OLD.TXT"), 0) << s.term.Dump();
  EXPECT_EQ(tour::RowOf(s.term, "see PKZIP's messages above"), 0) << s.term.Dump();

  // And on: back on the file screen with every file still listed, then out.
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  for (const char* name : {"ALPHA.TXT", "BETA.TXT", "BIG.TXT", "GAMMA.TXT"})
    EXPECT_NE(tour::FileRowOf(s.term, name), 0) << name << "\n" << s.term.Dump();
  s.LeaveMenu();
  s.term.Type("Q");
  ASSERT_NO_FATAL_FAILURE(WaitStartScreen(s));
  s.term.Press(Key::Esc);
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
  EXPECT_EQ(s.ModesAfterExit(), "restored");
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), std::vector<std::string>{});
  job.ExpectNothingLost();
}

// Ctrl-C while PKZIP waits for the archive comment: PKZIP gives up without
// touching the archive, and the job ends as usual.
TEST(ToolInterrupted, CtrlCAtTheCommentPromptStopsOnlyPkzip) {
  Tour s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
  ASSERT_NO_FATAL_FAILURE(
      job_scenario::MakeArchive(s.drive, "ARC/TOUR.ZIP", {{"OLD.TXT", "older member\n"}}));
  const std::string archive = s.drive.Path() + "/ARC/TOUR.ZIP";
  const std::string print = tour::Fingerprint(archive);
  s.InstallPrograms();
  s.StartProgram();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenZipMenu();
  s.ChooseZipOption("3", "1,3             ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("C:\\ARC\\TOUR.ZIP");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Enter the zipfile comment (one line): ", 60000)) << s.term.Dump();
  s.term.Type("half a comm");
  s.term.Press(Key::CtrlC);
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ", 60000))
      << s.term.Dump();
  EXPECT_EQ(tour::Fingerprint(archive), print);
  EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), std::vector<std::string>{});
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  EXPECT_NE(tour::RowOf(s.term, "OLD.TXT"), 0) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  s.term.Press(Key::CtrlC);
  EXPECT_EQ(s.term.WaitExit(20000), 255) << s.term.Dump();
  EXPECT_EQ(s.ModesAfterExit(), "restored");
}

// Ctrl-C while PKUNZIP asks before replacing a file: the file stays as it
// was, nothing half-written is left in the target, and the job ends as usual.
TEST(ToolInterrupted, CtrlCAtTheReplaceQuestionStopsOnlyPkunzip) {
  Tour s;
  ASSERT_NO_FATAL_FAILURE(job_scenario::MakeArchive(
      s.drive, "DATA/SAVE.ZIP", {{"ONE.TXT", "one from the archive\n"}, {"TWO.TXT", "two\n"}}));
  s.drive.MakeFile("OUT/ONE.TXT", "the user's own one\n");
  s.InstallPrograms();
  s.StartProgram();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor(
      [&] { return screen::HelpActionText(s.term) == " EXTRACT  " && s.term.CursorRow() == 5; },
      30000))
      << s.term.Dump();
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 6, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor("exists. Overwrite (y/n/a)? ", 30000)) << s.term.Dump();
  s.term.Press(Key::CtrlC);
  ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();
  EXPECT_EQ(s.drive.ReadFile("OUT/ONE.TXT"), "the user's own one\n");
  for (const auto& e : fs::directory_iterator(s.drive.Path() + "/OUT")) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "ONE.TXT" || name == "TWO.TXT") << "left in the target: " << name;
  }
  if (s.drive.Exists("OUT/TWO.TXT")) {
    EXPECT_EQ(s.drive.ReadFile("OUT/TWO.TXT"), "two\n");
  }
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), std::vector<std::string>{});
  s.LeaveMenu();
  s.term.Type("Q");
  ASSERT_NO_FATAL_FAILURE(WaitStartScreen(s));
  s.term.Press(Key::Esc);
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
  EXPECT_EQ(s.ModesAfterExit(), "restored");
}

// The screen as text, row by row.
std::vector<std::string> ScreenText(const harness::Terminal& t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(t.Row(r));
  return rows;
}

// Ctrl-Z under an interactive shell with job control: bkd stops with the
// terminal's modes given back and nothing of its screen left, the shell
// takes over, and fg brings the screen back as it was, tags and all; the
// keys work again and bkd ends as usual.
TEST(Suspend, CtrlZStopsBkdAndFgRedrawsTheScreen) {
  Tour s;
  ASSERT_NO_FATAL_FAILURE(Prepare(s));
  s.term.Start("/bin/bash", {"--norc", "--noprofile", "-i"},
               {s.drive.DrivesEnv('C'), "PS1=$ ", "HISTFILE=/dev/null"}, s.HomeHost());
  ASSERT_TRUE(s.WaitFor("$ ")) << s.term.Dump();
  s.term.Type("stty -g >modes.before; ./bkd\r");
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 3}));
  const std::vector<std::string> before = ScreenText(s.term);

  s.term.Type("\x1a");
  ASSERT_TRUE(s.WaitFor("Stopped")) << s.term.Dump();
  EXPECT_EQ(s.RowOf("File Function"), 0) << s.term.Dump();
  s.term.Type("stty -g >modes.during; cmp -s modes.before modes.during && echo same-modes\r");
  EXPECT_TRUE(s.WaitFor("same-modes")) << s.term.Dump();

  s.term.Type("fg\r");
  ASSERT_TRUE(s.term.WaitFor([&] { return ScreenText(s.term) == before; })) << s.term.Dump();
  EXPECT_TRUE(s.Tagged(1));
  EXPECT_FALSE(s.Tagged(2));
  EXPECT_TRUE(s.Tagged(3));
  s.term.Type("U");
  ASSERT_TRUE(s.term.WaitFor([&] { return !s.Tagged(1) && !s.Tagged(3); })) << s.term.Dump();
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.WaitFor("Exit Brackenday ??  Y or N")) << s.term.Dump();
  s.term.Type("Y");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.RowOf("Exit Brackenday") == 0; })) << s.term.Dump();
  s.term.Type("echo bkd-ended-$?; exit\r");
  EXPECT_TRUE(s.WaitFor("bkd-ended-0")) << s.term.Dump();
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
}

// The front end killed while PKZIP moves files into the archive: PKZIP loses
// its terminal and stops; every original is still there and the old archive
// is untouched. SIGTERM and SIGHUP also give the terminal back, with the
// exit code 128 + signal.
struct KillCase {
  const char* name;
  int signo;
};
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class KilledDuringJob : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledDuringJob, LosesNoFileAndLeavesTheOldArchive) {
  const KillCase& c = GetParam();
  LongJob job;
  ASSERT_NO_FATAL_FAILURE(job.Prepare());
  ASSERT_NO_FATAL_FAILURE(job.StartJob());
  Tour& s = job.s;
  pid_t bkd = tour::FindProcess(s.HomeHost() + "/bkd");
  pid_t pkzip = tour::FindProcess(s.HomeHost() + "/PKZIP.EXE");
  ASSERT_NE(bkd, 0);
  ASSERT_NE(pkzip, 0);
  ASSERT_EQ(kill(bkd, c.signo), 0);
  EXPECT_EQ(s.term.WaitExit(20000), 128 + c.signo) << s.term.Dump();
  ASSERT_TRUE(tour::PollUntil([&] { return tour::ProcessEnded(pkzip); }, 60000))
      << "PKZIP went on running";
  if (c.signo != SIGKILL) {
    EXPECT_EQ(s.ModesAfterExit(), "restored");
    // SIGTERM gives the terminal back as Esc does; SIGHUP has no terminal
    // to give back, and leaves the screen as it was.
    if (c.signo == SIGTERM)
      EXPECT_EQ(tour::RowOf(s.term, "BIG.TXT"), 0) << "the last screen was left\n" << s.term.Dump();
    else
      EXPECT_NE(tour::RowOf(s.term, "BIG.TXT"), 0) << "the last screen is gone\n" << s.term.Dump();
  } else {
    // Nothing can give the modes back after SIGKILL: the wrapper's check
    // tells the difference.
    EXPECT_NE(s.ModesAfterExit(), "restored");
  }
  job.ExpectNothingLost();
  // A handled signal removes the job's list file; after SIGKILL only that
  // file may be left, where the job wrote it.
  std::vector<std::string> scratch = tour::ScratchFiles(s.drive.Path());
  if (c.signo != SIGKILL) {
    EXPECT_TRUE(scratch.empty());
  }
  for (const std::string& f : scratch) EXPECT_EQ(f, "DATA/files.$$$");
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledDuringJob,
                         ::testing::Values(KillCase{"SIGKILL", SIGKILL},
                                           KillCase{"SIGTERM", SIGTERM},
                                           KillCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return info.param.name;
                         });

}  // namespace
