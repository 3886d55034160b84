// The whole program as a user goes through it: bkd from its installation
// directory with the real tools, from the start screen through the tree, the
// file screen, both option menus, a ZIP job with a comment, a shell to DOS,
// an UNZIP job with chosen members, a test job and back out; then the
// installer. The archive is checked with Info-ZIP, the extracted files
// against the originals, and the drive for scratch files left behind. One
// test per stage (each goes through the stages before it), and the whole
// tour as one run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"
#include "tests/tour_scenario.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using tour::FileRowOf;
using tour::RowHighlighted;

// The files of C:\DATA, in the order the file screen lists them.
struct DataFile {
  const char* name;
  std::string content;
};
std::vector<DataFile> DataFiles() {
  std::string binary;
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  return {
      {"ALPHA.TXT", "alpha: the first file of the tour\r\n"},
      {"BETA.DOC", std::string(3000, 'b') + "end of beta\n"},
      {"DELTA.CSV", "left,out,of,the,archive\n"},
      {"GAMMA.BIN", binary},
      {"NOTES.TXT", "notes line 1\nnotes line 2\n"},
  };
}
const std::vector<std::string> Zipped = {"ALPHA.TXT", "BETA.DOC", "GAMMA.BIN", "NOTES.TXT"};
constexpr const char* Comment = "Brackenday tour archive";

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The action word of the file screen's help line, blanks dropped.
std::string ActionWord(const harness::Terminal& t) {
  std::string s = screen::HelpActionText(t);
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : Trimmed(s.substr(first));
}
// The count field of the totals box, blanks dropped.
std::string Count(const harness::Terminal& t) {
  std::string s = screen::TaggedCountText(t);
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

// Moves the file screen's highlight from the entry on row `from` to the
// entry named name and waits until it stands there.
void MoveTo(tour::Tour& s, int from, const std::string& name) {
  int row = FileRowOf(s.term, name);
  ASSERT_NE(row, 0) << name << "\n" << s.term.Dump();
  if (row > from) s.term.Press(Key::Down, row - from);
  if (row < from) s.term.Press(Key::Up, from - row);
  ASSERT_TRUE(s.term.WaitFor([&] {
    return RowHighlighted(s.term, row) && s.term.CursorRow() == row;
  })) << name
      << "\n"
      << s.term.Dump();
}

// Space on the highlighted entry named name, which must then be tagged.
void Tag(tour::Tour& s, const std::string& name) {
  int row = FileRowOf(s.term, name);
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.Tagged(row - 3); })) << name << "\n" << s.term.Dump();
}

// True when every listed file shows the tag state wanted.
bool AllTags(const tour::Tour& s, bool tagged) {
  for (int r = 4; r <= 18; ++r) {
    if (Trimmed(s.term.Text(5, r, 15)).empty()) continue;
    if (s.Tagged(r - 3) != tagged) return false;
  }
  return true;
}

// Every member of the archive, extracted by Info-ZIP, equals its original.
void ExpectMembersEqualOriginals(const std::string& archive, const std::vector<DataFile>& files) {
  for (const DataFile& f : files) {
    bool zipped = std::find(Zipped.begin(), Zipped.end(), f.name) != Zipped.end();
    if (!zipped) continue;
    std::string out;
    ASSERT_EQ(harness::RunCommand({"unzip", "-p", archive, f.name}, "/", &out), 0) << f.name;
    EXPECT_TRUE(out == f.content) << f.name << " differs in the archive";
  }
}

// The tour as a fixture: a drive with C:\DATA, C:\OUT and the programs in
// C:\TOOLS, bkd started there, and the tour's stages in the order a user
// goes through them. Each stage checks what it shows and leaves the program
// where the next one begins.
class Tour : public ::testing::Test {
 public:
  Tour() : files(DataFiles()), archive(s.drive.Path() + "/DATA/TOUR.ZIP") {
    for (const DataFile& f : files) s.drive.MakeFile("DATA/" + std::string(f.name), f.content);
    s.drive.MakeFile("DATA/DOCS/README.TXT", "a directory below DATA\n");
    s.drive.MakeDir("OUT");
    s.drive.MakeDir("EMPTY");
    s.InstallPrograms();
    s.Install(harness::DistDir() + "/bkdinst", "bkdinst");
    s.StartProgram();
  }

  using Stage = void (Tour::*)();
  // Runs the stages from the first through last, stopping at a fatal failure.
  void RunThrough(Stage last) {
    const Stage stages[] = {
        &Tour::StartScreen, &Tour::PathFunction,     &Tour::FileFunction, &Tour::OptionMenus,
        &Tour::ZipJob,      &Tour::ShellToDos,       &Tour::UnzipJob,     &Tour::TestJob,
        &Tour::Leave,       &Tour::ArchiveByInfoZip, &Tour::Installer,
    };
    for (Stage stage : stages) {
      ASSERT_NO_FATAL_FAILURE((this->*stage)());
      if (stage == last) return;
    }
  }

  // Start screen: the action toggles and back, then drive c.
  void StartScreen() {
    ASSERT_TRUE(t.WaitFor([&] {
      return screen::DrivePromptLine(t) == "Select Drive?? A,B,C,D,E  [return for C:\\] " &&
             screen::CurrentActionLine(t) == "Current action is   PKZIP.EXE   " &&
             t.CursorRow() == 10 && t.CursorColumn() == 29;
    })) << t.Dump();
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] {
      return screen::CurrentActionLine(t) == "Current action is PKUNZIP.EXE   " &&
             t.Text(27, 7, 23) == "Perform UNZIP functions";
    })) << t.Dump();
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] {
      return screen::CurrentActionLine(t) == "Current action is   PKZIP.EXE   " &&
             t.Text(27, 7, 23) == "Perform  ZIP  functions";
    })) << t.Dump();
    t.Type("c");
  }

  // Path Function: down past DATA, back up, G.
  void PathFunction() {
    ASSERT_TRUE(t.WaitFor(
        [&] { return t.Text(1, 4, 14) == "ROOT DIRECTORY" && RowHighlighted(t, 4); }, 20000))
        << t.Dump();
    int dataRow = 0;
    ASSERT_TRUE(t.WaitFor([&] {
      for (int r = 5; r <= 19 && dataRow == 0; ++r)
        if (t.Text(1, r, 6) == "\\DATA ") dataRow = r;
      return dataRow != 0;
    })) << t.Dump();
    ASSERT_LT(dataRow, 19);
    t.Press(Key::Down, dataRow - 4 + 1);
    ASSERT_TRUE(t.WaitFor([&] {
      return RowHighlighted(t, dataRow + 1) && !RowHighlighted(t, dataRow);
    })) << t.Dump();
    t.Press(Key::Up);
    ASSERT_TRUE(t.WaitFor([&] {
      return RowHighlighted(t, dataRow) && !RowHighlighted(t, dataRow + 1);
    })) << t.Dump();
    t.Type("G");
  }

  // File Function: the five files, S, U, then four tagged by Space.
  void FileFunction() {
    ASSERT_TRUE(t.WaitForText(1, 3, "DIR = C:\\DATA ")) << t.Dump();
    ASSERT_TRUE(t.WaitFor([&] { return FileRowOf(t, "NOTES.TXT") != 0 && RowHighlighted(t, 4); }))
        << t.Dump();
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(FileRowOf(t, files[i].name), static_cast<int>(4 + i)) << files[i].name << "\n"
                                                                      << t.Dump();
    EXPECT_EQ(FileRowOf(t, "DOCS"), 0) << "directories are not listed\n" << t.Dump();
    ASSERT_TRUE(t.WaitFor([&] { return ActionWord(t) == "ZIPPING"; })) << t.Dump();
    t.Type("S");
    ASSERT_TRUE(t.WaitFor([&] { return AllTags(s, true) && Count(t) == "5"; })) << t.Dump();
    t.Type("U");
    ASSERT_TRUE(t.WaitFor([&] { return AllTags(s, false) && Count(t) == "0"; })) << t.Dump();
    int at = 4;
    for (const std::string& name : Zipped) {
      ASSERT_NO_FATAL_FAILURE(MoveTo(s, at, name));
      at = FileRowOf(t, name);
      ASSERT_NO_FATAL_FAILURE(Tag(s, name));
    }
    ASSERT_TRUE(t.WaitFor([&] { return Count(t) == "4"; })) << t.Dump();
    EXPECT_FALSE(s.Tagged(FileRowOf(t, "DELTA.CSV") - 3));
  }

  // F9 and F10: each menu opens, switches the action and closes.
  void OptionMenus() {
    s.OpenUnzipMenu();
    EXPECT_EQ(ActionWord(t), "UNZIPPING");
    EXPECT_EQ(s.UnzipOptionShown(), "1               ");
    s.LeaveMenu();
    s.OpenZipMenu();
    EXPECT_EQ(ActionWord(t), "ZIPPING");
    s.ChooseZipOption("1", "1               ");
    s.ChooseZipOption("3", "1,3             ");
    s.LeaveMenu();
    // The tags survived the menus.
    ASSERT_TRUE(t.WaitFor([&] { return Count(t) == "4"; })) << t.Dump();
  }

  // The ZIP job: archive name typed, comment typed when PKZIP asks.
  void ZipJob() {
    s.Begin();
    EXPECT_EQ(Trimmed(t.Row(6)), "Current Action - PKZIP.EXE -ex -z");
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << t.Dump();
    t.Type("C:\\DATA\\TOUR.ZIP");
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Enter the zipfile comment (one line): ", 60000)) << t.Dump();
    t.Type(Comment);
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << t.Dump();
    ASSERT_TRUE(fs::exists(archive)) << t.Dump();
    EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << t.Dump();
    // The list was read again: the new archive is there, nothing is tagged.
    ASSERT_TRUE(t.WaitFor([&] { return FileRowOf(t, "TOUR.ZIP") != 0; })) << t.Dump();
    EXPECT_EQ(Count(t), "0");
  }

  // Shell to DOS from the ZIP menu: one command, then an empty line.
  void ShellToDos() {
    t.Type("7");
    ASSERT_TRUE(s.WaitFor("Enter DOS command [return = quit Shell]: ")) << t.Dump();
    EXPECT_NE(tour::RowOf(t, "Current Directory = C:\\DATA"), 0) << t.Dump();
    t.Type("echo tour-was-here");
    t.Press(Key::Enter);
    ASSERT_TRUE(t.WaitFor([&] {
      int echoed = 0, prompts = 0;
      for (int r = 1; r <= 25; ++r) {
        std::string row = Trimmed(t.Row(r));
        if (row == "tour-was-here") echoed = r;
        if (row == "Enter DOS command [return = quit Shell]:") prompts = r;
      }
      return echoed != 0 && prompts > echoed;
    })) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << t.Dump();
    s.LeaveMenu();
  }

  // UNZIP job with member selection into C:\OUT.
  void UnzipJob() {
    ASSERT_TRUE(t.WaitFor([&] { return RowHighlighted(t, 4); })) << t.Dump();
    ASSERT_NO_FATAL_FAILURE(MoveTo(s, 4, "TOUR.ZIP"));
    ASSERT_NO_FATAL_FAILURE(Tag(s, "TOUR.ZIP"));
    s.OpenUnzipMenu();
    EXPECT_EQ(ActionWord(t), "UNZIPPING");
    EXPECT_EQ(s.UnzipOptionShown(), "1               ");
    s.LeaveMenu();
    s.Begin();
    EXPECT_EQ(Trimmed(t.Row(6)), "Current Action - PKUNZIP.EXE");
    EXPECT_NE(tour::RowOf(t, "Hit [Enter] to continue with selective extraction to disk"), 0)
        << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << t.Dump();
    t.Type("C:\\OUT");
    t.Press(Key::Enter);
    // The Extract Files screen lists the four members from column 62.
    ASSERT_TRUE(t.WaitFor(
        [&] {
          return screen::HelpActionText(t) == " EXTRACT  " && RowHighlighted(t, 5) &&
                 t.CursorRow() == 5 && t.Text(17, 22, 16) == "C:\\DATA\\TOUR.ZIP";
        },
        30000))
        << t.Dump();
    for (std::size_t i = 0; i < Zipped.size(); ++i)
      EXPECT_EQ(Trimmed(t.Text(62, 5 + static_cast<int>(i), 18)), Zipped[i]) << t.Dump();
    EXPECT_NE(t.Row(4).find("4 File(s)"), std::string::npos) << t.Dump();
    // Members 1 and 3 tagged; member 2 tagged and untagged again.
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Text(2, 5, 1) == job_scenario::TagChar; })) << t.Dump();
    t.Press(Key::Down);
    ASSERT_TRUE(t.WaitFor([&] { return RowHighlighted(t, 6) && t.CursorRow() == 6; })) << t.Dump();
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Text(2, 6, 1) == job_scenario::TagChar; })) << t.Dump();
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Text(2, 6, 1) == " "; })) << t.Dump();
    t.Press(Key::Down);
    ASSERT_TRUE(t.WaitFor([&] { return RowHighlighted(t, 7) && t.CursorRow() == 7; })) << t.Dump();
    t.Type(" ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Text(2, 7, 1) == job_scenario::TagChar; })) << t.Dump();
    t.Type("B");
    ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 60000)) << t.Dump();
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForUnzipMenu()) << t.Dump();
    EXPECT_TRUE(tour::ScratchFiles(s.drive.Path()).empty());

    // The two chosen members, byte for byte, and nothing else.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(s.drive.Path() + "/OUT"))
      if (e.is_regular_file()) out[fs::relative(e.path(), s.drive.Path() + "/OUT").string()] = "";
    EXPECT_EQ(out.size(), 2u);
    for (const DataFile& f : files) {
      std::string name = f.name;
      if (name == "ALPHA.TXT" || name == "GAMMA.BIN") {
        EXPECT_TRUE(s.drive.ReadFile("OUT/" + name) == f.content) << name << " extracted differs";
      } else {
        EXPECT_FALSE(s.drive.Exists("OUT/" + name)) << name;
      }
    }
  }

  // Test job: option 5, the archive tagged again, B, Enter.
  void TestJob() {
    s.ChooseUnzipOption("5", "5               ");
    s.LeaveMenu();
    ASSERT_NO_FATAL_FAILURE(MoveTo(s, 4, "TOUR.ZIP"));
    ASSERT_NO_FATAL_FAILURE(Tag(s, "TOUR.ZIP"));
    s.Begin();
    EXPECT_EQ(Trimmed(t.Row(6)), "Current Action - PKUNZIP.EXE -t");
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("UNZIP -t  COMPLETE - HIT RETURN", 60000)) << t.Dump();
    for (const std::string& name : Zipped)
      EXPECT_NE(tour::RowOf(t, name), 0) << name << "\n" << t.Dump();
    EXPECT_EQ(tour::RowOf(t, "Extract Files"), 0);
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForUnzipMenu()) << t.Dump();
    s.LeaveMenu();
  }

  // Q back to the start screen (the action stays UNZIP), Esc out.
  void Leave() {
    t.Type("Q");
    ASSERT_TRUE(t.WaitFor([&] {
      return screen::ShowsStartScreen(t) &&
             screen::CurrentActionLine(t) == "Current action is PKUNZIP.EXE   " &&
             t.CursorRow() == 10 && t.CursorColumn() == 29;
    })) << t.Dump();
    t.Press(Key::Esc);
    EXPECT_EQ(t.WaitExit(20000), 0) << t.Dump();
    EXPECT_EQ(s.ModesAfterExit(), "restored");
  }

  // The archive by Info-ZIP: sound, the four members, the comment.
  void ArchiveByInfoZip() {
    EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
    EXPECT_EQ(job_scenario::ArchiveMembers(archive), Zipped);
    std::string comment;
    ASSERT_EQ(harness::RunCommand({"unzip", "-z", archive}, "/", &comment), 0);
    EXPECT_NE(comment.find(Comment), std::string::npos) << comment;
    ExpectMembersEqualOriginals(archive, files);
    // The originals are untouched.
    for (const DataFile& f : files)
      EXPECT_TRUE(s.drive.ReadFile("DATA/" + std::string(f.name)) == f.content) << f.name;
  }

  // The installer in its installation directory, through its three waits.
  void Installer() {
    harness::Terminal inst;
    tour::StartWrapped(inst, s.HomeHost() + "/bkdinst", s.StateFile(),
                       {s.drive.DrivesEnv('C'), "PATH=" + s.HomeHost() + ":/usr/bin:/bin"},
                       s.HomeHost());
    ASSERT_TRUE(inst.WaitForAnywhere("Found pkzip.exe in C:\\TOOLS")) << inst.Dump();
    ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
        << inst.Dump();
    EXPECT_NE(tour::RowOf(inst, "Found pkunzip.exe in C:\\TOOLS"), 0) << inst.Dump();
    inst.Press(Key::Enter);
    ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN TO CONTINUE...")) << inst.Dump();
    inst.Press(Key::Enter);
    ASSERT_TRUE(inst.WaitForAnywhere("HIT RETURN to continue...")) << inst.Dump();
    EXPECT_NE(tour::RowOf(inst, "You current path specification is....."), 0) << inst.Dump();
    inst.Press(Key::Enter);
    EXPECT_EQ(inst.WaitExit(20000), 0) << inst.Dump();
    EXPECT_EQ(tour::ModesAfterExit(s.StateFile()), "restored");
    EXPECT_EQ(Trimmed(inst.Row(1)), "ZIP.BAT created in C:\\TOOLS") << inst.Dump();
    EXPECT_EQ(s.drive.ReadFile("TOOLS/zip.bat"), "@echo off\r\ncls\r\ncd C:\\TOOLS\r\nbkd\r\n\r\n");

    // No scratch file anywhere on the drive.
    EXPECT_EQ(tour::ScratchFiles(s.drive.Path()), std::vector<std::string>{});
  }

  tour::Tour s;
  harness::Terminal& t = s.term;
  const std::vector<DataFile> files;
  const std::string archive;
};

// One test per stage, each going through the stages before it first.
TEST_F(Tour, StartScreenTogglesTheActionAndTakesDriveC) {
  RunThrough(&Tour::StartScreen);
}
TEST_F(Tour, PathFunctionMovesAndChoosesData) {
  RunThrough(&Tour::PathFunction);
}
TEST_F(Tour, FileFunctionListsAndTagsTheFiles) {
  RunThrough(&Tour::FileFunction);
}
TEST_F(Tour, OptionMenusSwitchTheActionAndKeepTheTags) {
  RunThrough(&Tour::OptionMenus);
}
TEST_F(Tour, ZipJobWritesTheArchiveWithItsComment) {
  RunThrough(&Tour::ZipJob);
}
TEST_F(Tour, ShellToDosRunsOneCommandAndComesBack) {
  RunThrough(&Tour::ShellToDos);
}
TEST_F(Tour, UnzipJobExtractsTheChosenMembers) {
  RunThrough(&Tour::UnzipJob);
}
TEST_F(Tour, TestJobListsEveryMember) {
  RunThrough(&Tour::TestJob);
}
TEST_F(Tour, QuitAndEscEndWithTheTerminalRestored) {
  RunThrough(&Tour::Leave);
}
TEST_F(Tour, ArchiveHoldsTheMembersAndTheComment) {
  RunThrough(&Tour::ArchiveByInfoZip);
}

// The whole program as one run, from the start screen to the installer.
TEST_F(Tour, WholeProgramFromStartScreenToInstaller) {
  RunThrough(&Tour::Installer);
}

}  // namespace
