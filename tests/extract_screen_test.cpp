// The Extract Files screen with the real PKUNZIP.EXE and COMMAND.COM: its
// layout, the highlight and its scrolling, tagging, the list file that Begin
// writes, Q, the exit confirmation, and listings without members. Screen
// behaviour is driven through extract_driver, which calls the step on its
// own as the job runner does; whole UNZIP jobs run through bkd itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using job_scenario::ArchiveMembers;
using job_scenario::MakeArchive;
using job_scenario::Session;

constexpr const char* Tag = "\x10";
constexpr int FirstListRow = 5;
constexpr int LastListRow = 18;
constexpr int NameColumn = 62;  // column 60 of a listing line, after the two tag columns

std::string DriverPath() {
  return std::string(BKD_DRIVERS_DIR) + "/extract_driver";
}

// Member names M01.TXT, M02.TXT, ...
std::string MemberName(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "M%02d.TXT", i);
  return buf;
}
std::vector<std::pair<std::string, std::string>> Members(int n) {
  std::vector<std::pair<std::string, std::string>> m;
  for (int i = 1; i <= n; ++i) m.push_back({MemberName(i), "content of " + MemberName(i) + "\n"});
  return m;
}

// Files directly in a host directory, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the screen shows of a list row: the member name, blanks dropped.
std::string ShownName(const harness::Terminal& term, int row) {
  std::string s = term.Text(NameColumn, row, 18);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
bool Highlighted(const harness::Terminal& term, int row) {
  harness::Cell c = term.At(3, row);
  return c.fg == 14 && c.bg == 6;
}
bool TaggedRow(const harness::Terminal& term, int row) {
  return term.Text(2, row, 1) == Tag;
}

// The list window as expected: member numbers on rows 5.. (0 for a blank row)
// and the highlighted row.
bool WindowShows(const harness::Terminal& term, const std::vector<int>& members, int highlightRow) {
  for (int r = FirstListRow; r <= LastListRow; ++r) {
    std::size_t k = static_cast<std::size_t>(r - FirstListRow);
    int m = k < members.size() ? members[k] : 0;
    if (ShownName(term, r) != (m ? MemberName(m) : "")) return false;
    if (m && Highlighted(term, r) != (r == highlightRow)) return false;
  }
  return term.CursorRow() == highlightRow && term.CursorColumn() == 1;
}
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// The driver in C:\TOOLS (or the root) beside COMMAND.COM and PKUNZIP.EXE,
// run in C:\DATA with ExtractArchive for the archives given.
class DriverSession : public Session {
 public:
  explicit DriverSession(const std::string& home = "TOOLS") : Session(home), home_(home) {
    drive.MakeDir("DATA");
    std::string dist = harness::DistDir();
    Install(DriverPath(), "extract_driver");
    Install(dist + "/COMMAND.COM", "COMMAND.COM");
    Install(dist + "/PKUNZIP.EXE", "PKUNZIP.EXE");
  }

  std::string ToolDir() const { return home_.empty() ? "C:" : "C:\\" + home_; }
  std::string ExitLog() const { return scratch.Path() + "/exitdir"; }

  void Start(const std::string& switchText, const std::vector<std::string>& archives,
             const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> args = {ToolDir(), switchText};
    args.insert(args.end(), archives.begin(), archives.end());
    std::vector<std::string> env = {drive.DrivesEnv('C'), "EXTRACT_DRIVER_EXIT_LOG=" + ExitLog()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    term.Start(HomeHost() + "/extract_driver", args, env, drive.Path() + "/DATA");
  }
  // Waits until the whole first page stands, member 1 highlighted.
  bool WaitForScreen() {
    return term.WaitFor([&] {
      return screen::HelpActionText(term) == " EXTRACT  " && ::Highlighted(term, FirstListRow) &&
             term.CursorRow() == FirstListRow;
    });
  }
  bool WaitReturned(int n) {
    return term.WaitForText(1, 1, "EXTRACT RETURNED " + std::to_string(n));
  }
  std::string ListFile() const { return drive.ReadFile("DATA/files.$$$"); }

 private:
  std::string home_;
};

// ---- The screen on its own -------------------------------------------------

TEST(ExtractScreen, LayoutOfTheFirstPage) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(5)));
  s.Start(" ", {"SAVE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  const harness::Terminal& t = s.term;
  EXPECT_EQ(t.Text(28, 2, 17), "  Extract Files  ");
  // Header and totals as PKUNZIP wrote them, after two blanks.
  EXPECT_EQ(t.Text(1, 3, 2), "  ");
  EXPECT_NE(t.Row(3).find("Attr  Name"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.At(3, 3).fg, 14);
  EXPECT_EQ(t.At(3, 3).bg, 1);
  std::string totals = t.Row(4);
  EXPECT_NE(totals.find("5 File(s)"), std::string::npos) << t.Dump();
  EXPECT_EQ(t.At(3, 4).fg, 14);
  EXPECT_EQ(t.At(3, 4).bg, 0);
  // Members 1 to 5, member 1 highlighted; the rest of the window blank.
  EXPECT_TRUE(WindowShows(t, Range(1, 5), FirstListRow)) << t.Dump();
  EXPECT_EQ(t.At(3, 6).fg, 7);
  EXPECT_EQ(t.At(3, 6).bg, 0);
  // The box: option, free space, archive path.
  EXPECT_EQ(t.Text(6, 20, 14), "UNZIP Option =");
  EXPECT_EQ(t.Text(21, 20, 16), "Extract to Disk ");
  std::string free = t.Text(63, 20, 9);
  EXPECT_NE(free.find_first_of("0123456789"), std::string::npos) << free;
  EXPECT_EQ(t.Text(73, 20, 6), "bytes.");
  EXPECT_EQ(t.Text(17, 22, 17), "C:\\DATA\\SAVE.ZIP ");
  EXPECT_EQ(t.Text(63, 22, 13), " ESC- to Exit");
  // The help line, its action word blinking.
  EXPECT_EQ(t.Text(1, 24, 70),
            " Spacebar = (un)Select \xC4 S = Select all \xC4 U = Unselect all \xC4 B = Begin");
  EXPECT_EQ(t.At(1, 24).fg, 14);
  EXPECT_EQ(screen::HelpActionText(t), " EXTRACT  ");
  EXPECT_TRUE(t.At(72, 24).blink);
  EXPECT_EQ(t.At(72, 24).fg, 14);
  EXPECT_EQ(t.Row(25), std::string(80, ' '));
}

TEST(ExtractScreen, OptionNamesFollowTheSwitch) {
  struct Case {
    const char* switchText;
    const char* name;
  };
  for (Case c : {Case{" -o ", "Overwrite Files"}, Case{" -p ", "Extract to Printer"},
                 Case{" -cm ", "Extract to Screen"}}) {
    SCOPED_TRACE(c.switchText);
    DriverSession s;
    ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(1)));
    s.Start(c.switchText, {"SAVE.ZIP"});
    ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
    EXPECT_EQ(s.term.Text(21, 20, 20), (std::string(c.name) + "     ").substr(0, 20));
  }
}

// A drive root shows as C:\SAVE.ZIP, not C:\\SAVE.ZIP.
TEST(ExtractScreen, ArchiveInADriveRoot) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "SAVE.ZIP", Members(2)));
  std::vector<std::string> args = {s.ToolDir(), " ", "SAVE.ZIP"};
  s.term.Start(s.HomeHost() + "/extract_driver", args, {s.drive.DrivesEnv('C')}, s.drive.Path());
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  EXPECT_EQ(s.term.Text(17, 22, 12), "C:\\SAVE.ZIP ");
}

// An archive named like a switch or a list file is still listed as itself.
TEST(ExtractScreen, ArchiveNamedLikeASwitchIsListed) {
  for (const char* name : {"-o.zip", "@all.zip"}) {
    SCOPED_TRACE(name);
    DriverSession s;
    ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, std::string("DATA/") + name, Members(2)));
    s.Start(" ", {name});
    ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
    EXPECT_TRUE(WindowShows(s.term, Range(1, 2), 5)) << s.term.Dump();
    EXPECT_EQ(s.term.Text(17, 22, 9 + std::strlen(name)), std::string("C:\\DATA\\") + name + " ");
  }
}

TEST(ExtractScreen, TwentyMembersScrollAtTheEdges) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(20)));
  s.Start(" ", {"SAVE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  harness::Terminal& t = s.term;
  EXPECT_TRUE(WindowShows(t, Range(1, 14), 5)) << t.Dump();

  // Up on member 1 changes nothing.
  t.Press(Key::Up);
  t.Type(" ");  // a tag shows that the key was handled
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 5); })) << t.Dump();
  EXPECT_TRUE(WindowShows(t, Range(1, 14), 5)) << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return !TaggedRow(t, 5); })) << t.Dump();

  // Down to member 13 on row 13 of the window: no scrolling yet.
  t.Press(Key::Down, 12);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(1, 14), 17); })) << t.Dump();
  // Down from member 13 scrolls: the highlight stays on row 13, the next
  // member on row 14.
  t.Press(Key::Down);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(2, 15), 17); })) << t.Dump();
  t.Press(Key::Down, 5);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(7, 20), 17); })) << t.Dump();
  // The last member is highlighted on row 14; more Downs change nothing.
  t.Press(Key::Down);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(7, 20), 18); })) << t.Dump();
  t.Press(Key::Down, 2);
  t.Type("S");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 18) && TaggedRow(t, 5); })) << t.Dump();
  t.Press(Key::Down);
  t.Type("U");
  ASSERT_TRUE(t.WaitFor([&] { return !TaggedRow(t, 18) && !TaggedRow(t, 5); })) << t.Dump();
  t.Press(Key::Down);
  t.Press(Key::PgDn);
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 18); })) << t.Dump();
  EXPECT_TRUE(WindowShows(t, Range(7, 20), 18)) << t.Dump();

  // PgUp from there moves 13 members up: member 7, one member kept above it.
  t.Press(Key::PgUp);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(6, 19), 6); })) << t.Dump();
  // Up to member 2 scrolls down row by row; Up onto member 1 puts it on row 1.
  t.Press(Key::Up, 5);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(1, 14), 6); })) << t.Dump();
  t.Press(Key::Up);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(1, 14), 5); })) << t.Dump();
  // PgDn from member 1: 14 steps, member 15 on row 13 with member 16 below.
  t.Press(Key::PgDn);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(3, 16), 17); })) << t.Dump();
  // PgDn again stops on the last member, on row 14.
  t.Press(Key::PgDn);
  ASSERT_TRUE(t.WaitFor([&] { return WindowShows(t, Range(7, 20), 18); })) << t.Dump();

  // Only member 20 is tagged: B writes its name alone.
  t.Type("B");
  ASSERT_TRUE(s.WaitReturned(1)) << t.Dump();
  EXPECT_EQ(s.ListFile(), "M20.TXT\r\n");
}

TEST(ExtractScreen, OneMemberDoesNotMove) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/ONE.ZIP", {{"only.txt", "x"}}));
  s.Start(" ", {"ONE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  harness::Terminal& t = s.term;
  std::string before = t.Dump();
  for (Key k : {Key::Up, Key::Down, Key::PgUp, Key::PgDn}) t.Press(k);
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 5); })) << t.Dump();
  EXPECT_TRUE(Highlighted(t, 5));
  EXPECT_EQ(ShownName(t, 5), "only.txt");
  EXPECT_EQ(ShownName(t, 6), "");
  EXPECT_EQ(t.CursorRow(), 5);
  t.Type("B");
  ASSERT_TRUE(s.WaitReturned(1)) << t.Dump();
  EXPECT_EQ(s.ListFile(), "only.txt\r\n");
}

TEST(ExtractScreen, SpaceTwiceLeavesTheMemberUntagged) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(3)));
  s.Start(" -o ", {"SAVE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  harness::Terminal& t = s.term;
  t.Press(Key::Down);
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 6); })) << t.Dump();
  EXPECT_TRUE(Highlighted(t, 6));
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return !TaggedRow(t, 6); })) << t.Dump();
  EXPECT_TRUE(WindowShows(t, Range(1, 3), 6)) << t.Dump();
  t.Type("B");
  ASSERT_TRUE(s.WaitReturned(1)) << t.Dump();
  EXPECT_EQ(s.ListFile(), "NO FILES SELECTED\r\n");
}

// Lower-case q does nothing; Q ends the screen and leaves the list file as
// it was.
TEST(ExtractScreen, UpperCaseQLeavesTheListFileAlone) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(3)));
  s.drive.MakeFile("DATA/files.$$$", "SAVE.ZIP\r\n");
  s.Start(" ", {"SAVE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  harness::Terminal& t = s.term;
  t.Type("q");
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 5); })) << t.Dump();
  EXPECT_EQ(screen::HelpActionText(t), " EXTRACT  ");
  t.Type("Q");
  ASSERT_TRUE(s.WaitReturned(1)) << t.Dump();
  EXPECT_EQ(s.ListFile(), "SAVE.ZIP\r\n");
}

TEST(ExtractScreen, EscThenNoKeepsTheSelection) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(4)));
  s.Start(" ", {"SAVE.ZIP"});
  ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
  harness::Terminal& t = s.term;
  t.Type(" ");
  t.Press(Key::Down, 2);
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 7); })) << t.Dump();
  t.Press(Key::Esc);
  ASSERT_TRUE(t.WaitForText(27, 25, "Exit Brackenday ??  Y or N")) << t.Dump();
  EXPECT_EQ(t.At(27, 25).fg, 14);
  EXPECT_EQ(t.At(27, 25).bg, 1);
  // Another key is ignored: the prompt stays.
  t.Type("x");
  t.Type("q");
  t.Type("N");
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(25) == std::string(80, ' '); })) << t.Dump();
  EXPECT_TRUE(t.Running());
  EXPECT_TRUE(WindowShows(t, Range(1, 4), 7)) << t.Dump();
  EXPECT_TRUE(TaggedRow(t, 5));
  EXPECT_FALSE(TaggedRow(t, 6));
  EXPECT_TRUE(TaggedRow(t, 7));
  t.Type("b");
  ASSERT_TRUE(s.WaitReturned(1)) << t.Dump();
  EXPECT_EQ(s.ListFile(), "M01.TXT\r\nM03.TXT\r\n");
}

// Y deletes both scratch files, makes the tools' directory current (a
// shortened root as the root itself) and ends with exit code 0.
TEST(ExtractScreen, EscThenYesCleansUpAndEnds) {
  struct Case {
    const char* home;
    const char* exitDir;
  };
  for (Case c : {Case{"TOOLS", "C:\\TOOLS"}, Case{"", "C:\\"}}) {
    SCOPED_TRACE(c.exitDir);
    DriverSession s(c.home);
    ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(2)));
    s.drive.MakeFile("DATA/files.$$$", "SAVE.ZIP\r\n");
    s.Start(" ", {"SAVE.ZIP"});
    ASSERT_TRUE(s.WaitForScreen()) << s.term.Dump();
    EXPECT_TRUE(s.drive.Exists("DATA/unzip.lst"));
    s.term.Press(Key::Esc);
    ASSERT_TRUE(s.term.WaitForText(27, 25, "Exit Brackenday ??  Y or N")) << s.term.Dump();
    s.term.Type("y");
    EXPECT_EQ(s.term.WaitExit(), 0) << s.term.Dump();
    EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
    EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
    EXPECT_EQ(s.scratch.ReadFile("exitdir"), c.exitDir);
  }
}

// A listing without members: the user is told and goes on; the list file
// then extracts nothing.
TEST(ExtractScreen, ArchiveWithoutMembersSaysSo) {
  DriverSession s;
  // An empty ZIP archive (only its end record) and a file that is no archive.
  s.drive.MakeFile("DATA/EMPTY.ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  s.drive.MakeFile("DATA/BROKEN.ZIP", "this is not an archive");
  s.drive.MakeFile("DATA/files.$$$", "EMPTY.ZIP\r\nBROKEN.ZIP\r\n");
  s.Start(" ", {"EMPTY.ZIP", "BROKEN.ZIP"});
  harness::Terminal& t = s.term;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(t.WaitFor([&] {
      return t.Text(1, 5, 66) ==
                 "No members found in this archive - nothing to extract - HIT RETURN" &&
             screen::HelpActionText(t) == " EXTRACT  ";
    })) << t.Dump();
    EXPECT_EQ(ShownName(t, 6), "");
    t.Type(" ");
    t.Press(Key::Enter);
    ASSERT_TRUE(s.WaitReturned(n)) << t.Dump();
    EXPECT_EQ(s.ListFile(), "NO FILES SELECTED\r\n");
    t.Type(" ");
  }
  EXPECT_EQ(t.WaitExit(), 0) << t.Dump();
}

// With no interpreter there is no listing: the reader's pending error ends
// the program at the screen's first write, with the fatal report.
TEST(ExtractScreen, NoInterpreterEndsWithTheFatalReport) {
  DriverSession s;
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", Members(2)));
  s.Start(" ", {"SAVE.ZIP"}, {"COMSPEC="});
  ASSERT_TRUE(s.term.WaitForAnywhere("Runtime error 2 at")) << s.term.Dump();
  EXPECT_EQ(s.term.WaitExit(), 2) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
}

// ---- Whole UNZIP jobs through bkd ------------------------------------------

// From the start screen to the Extract Files screen of an UNZIP job over
// DATA\SAVE.ZIP (entry 1 of the file list) into C:\OUT, or to the tool's
// run when the option needs no target.
void StartUnzipJob(Session& s, const std::string& key, bool asksTarget = true) {
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption(key, key + "               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  if (!asksTarget) return;
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
}
bool WaitForExtractScreen(Session& s) {
  return s.term.WaitFor(
      [&] {
        return screen::HelpActionText(s.term) == " EXTRACT  " &&
               Highlighted(s.term, FirstListRow) && s.term.CursorRow() == FirstListRow;
      },
      30000);
}
// A session with SAVE.ZIP in C:\DATA and an empty C:\OUT.
void PrepareJob(Session& s, const std::vector<std::pair<std::string, std::string>>& members) {
  ASSERT_NO_FATAL_FAILURE(MakeArchive(s.drive, "DATA/SAVE.ZIP", members));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  s.Start();
}
std::vector<std::string> Names(const std::vector<int>& members) {
  std::vector<std::string> names;
  for (int m : members) names.push_back(MemberName(m));
  std::sort(names.begin(), names.end());
  return names;
}
// Ends the job after its completion message; back on the file screen.
void FinishJob(Session& s) {
  s.term.Type("done");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
}
constexpr const char* DiskCompletion = "UNZIP  COMPLETE - HIT RETURN";

TEST(ExtractJob, TwoTaggedOfFiveAreExtractedIntoTheTarget) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(5)));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  EXPECT_TRUE(WindowShows(s.term, Range(1, 5), 5)) << s.term.Dump();
  s.term.Press(Key::Down);
  s.term.Type(" ");
  s.term.Press(Key::Down, 2);
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return TaggedRow(s.term, 6) && TaggedRow(s.term, 8); }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
  EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), "M02.TXT\r\nM04.TXT\r\n");
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), Names({2, 4}));
  EXPECT_EQ(s.drive.ReadFile("OUT/M04.TXT"), "content of M04.TXT\n");
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
}

// S then B: every member, also those never shown on the screen.
TEST(ExtractJob, SelectAllExtractsEveryMember) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(20)));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "2"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  EXPECT_EQ(s.term.Text(21, 20, 15), "Overwrite Files");
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] { return TaggedRow(s.term, 18); })) << s.term.Dump();
  s.term.Type("b");
  ASSERT_TRUE(s.WaitFor("UNZIP -o  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), Names(Range(1, 20)));
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
}

TEST(ExtractJob, UnselectAllThenBeginExtractsNothing) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(3)));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] { return TaggedRow(s.term, 7); })) << s.term.Dump();
  s.term.Type("U");
  ASSERT_TRUE(s.term.WaitFor([&] { return !TaggedRow(s.term, 7); })) << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
  EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), "NO FILES SELECTED\r\n");
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
}

// Q on the first archive of a job: PKUNZIP reads the list file as the job
// runner wrote it, the tagged archive's own name, which names no member.
TEST(ExtractJob, QOnTheFirstArchiveLeavesTheJobsListFile) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(3)));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return TaggedRow(s.term, 5); })) << s.term.Dump();
  s.term.Type("Q");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
  EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), "SAVE.ZIP\r\n");
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
}

TEST(ExtractJob, EscThenYesEndsTheProgram) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(3)));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  EXPECT_TRUE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_TRUE(s.drive.Exists("DATA/unzip.lst"));
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.term.WaitForText(27, 25, "Exit Brackenday ??  Y or N")) << s.term.Dump();
  s.term.Type("Y");
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), std::vector<std::string>{});
}

// Test and view take the whole archive without a screen; the tool's output
// stays on the screen.
TEST(ExtractJob, TestAndViewTakeTheWholeArchive) {
  struct Case {
    const char* key;
    const char* completion;
    const char* shown;  // what the tool leaves on the screen
  };
  for (Case c : {Case{"5", "UNZIP -t  COMPLETE - HIT RETURN", "M03.TXT"},
                 Case{"8", "UNZIP -v  COMPLETE - HIT RETURN", "Attr  Name"}}) {
    SCOPED_TRACE(c.key);
    Session s;
    ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(3)));
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, c.key, false));
    ASSERT_TRUE(s.WaitFor(c.completion, 30000)) << s.term.Dump();
    EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), "*.*\r\n");
    EXPECT_EQ(s.drive.ReadFile("DATA/unzip.lst"), "*.*\r\n");
    EXPECT_NE(s.RowOf(c.shown), 0) << s.term.Dump();
    EXPECT_LT(s.RowOf(c.shown), s.RowOf(c.completion)) << s.term.Dump();
    EXPECT_EQ(s.RowOf("Extract Files"), 0) << s.term.Dump();
    EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));
  }
}

// A member path wider than the screen's columns and 150 members: rows are
// cut for display only, the names reach PKUNZIP whole.
TEST(ExtractJob, LongMemberPathAndManyMembers) {
  const std::string longPath = "docs/reports/2026/quarterly/summary1.txt";
  ASSERT_EQ(longPath.size(), 40u);
  std::vector<std::pair<std::string, std::string>> members = {{longPath, "summary\n"}};
  for (const auto& m : Members(150)) members.push_back(m);
  Session s;
  ASSERT_NO_FATAL_FAILURE(PrepareJob(s, members));
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
  harness::Terminal& t = s.term;
  // The long row ends in column 79 with a mark; it does not wrap.
  EXPECT_EQ(t.Text(NameColumn, 5, 17), longPath.substr(0, 17));
  EXPECT_EQ(t.Text(79, 5, 2), "\xAF ");
  EXPECT_EQ(ShownName(t, 6), "M01.TXT");
  EXPECT_EQ(ShownName(t, 18), "M13.TXT");
  EXPECT_NE(t.Row(4).find("151 File(s)"), std::string::npos) << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 5); })) << t.Dump();
  // Eight pages down: member 113 (M112.TXT); then on to the last, 151.
  t.Press(Key::PgDn, 8);
  ASSERT_TRUE(t.WaitFor([&] { return ShownName(t, 17) == "M112.TXT" && Highlighted(t, 17); }))
      << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 17); })) << t.Dump();
  t.Press(Key::PgDn, 3);
  ASSERT_TRUE(t.WaitFor([&] { return ShownName(t, 18) == "M150.TXT" && Highlighted(t, 18); }))
      << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 18); })) << t.Dump();
  t.Type("B");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << t.Dump();
  EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), longPath + "\r\nM112.TXT\r\nM150.TXT\r\n");
  std::vector<std::string> expected = {"M112.TXT", "M150.TXT", longPath};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), expected);
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
}

// More members than the screen's tables: the user is told, S tags them
// all, and B extracts every one of them, or all but the one untagged after
// S (those beyond the tables included).
TEST(ExtractJob, MoreMembersThanTheTablesHold) {
  const int count = 1010;
  std::string allButFirst;
  for (int i = 2; i <= count; ++i) allButFirst += MemberName(i) + "\r\n";
  for (bool untagFirst : {false, true}) {
    SCOPED_TRACE(untagFirst ? "S, then Space on the first" : "S");
    Session s;
    ASSERT_NO_FATAL_FAILURE(PrepareJob(s, Members(count)));
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
    ASSERT_TRUE(WaitForExtractScreen(s)) << s.term.Dump();
    harness::Terminal& t = s.term;
    ASSERT_TRUE(t.WaitForText(1, 25, "Listed 1000 of 1010 members; S then B extracts all"))
        << t.Dump();
    t.Type("S");
    ASSERT_TRUE(t.WaitFor([&] { return TaggedRow(t, 18); })) << t.Dump();
    if (untagFirst) {
      t.Type(" ");
      ASSERT_TRUE(t.WaitFor([&] { return !TaggedRow(t, 5); })) << t.Dump();
    }
    t.Type("B");
    ASSERT_TRUE(s.WaitFor(DiskCompletion, 60000)) << t.Dump();
    EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), untagFirst ? allButFirst : "*.*\r\n");
    EXPECT_EQ(FilesIn(s.drive.Path() + "/OUT"), Names(Range(untagFirst ? 2 : 1, count)));
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));
  }
}

}  // namespace
