// A hostile machine around the real bkd: a read-only work directory, a disk
// that fills up during a ZIP job, COMSPEC unset, empty or pointing nowhere,
// a terminal smaller than the screen and resized while the program runs, a
// directory of 500 files and a tree of 1,000 directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/hostile_support.h"

namespace {

using namespace hostile;

constexpr const char* TooSmall = "needs a terminal of at least 80x25";

// Incompressible bytes, the same for the same seed.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Every cell of the 80x25 screen: character, colours and blink.
std::vector<harness::Cell> Cells(const harness::Terminal& t) {
  std::vector<harness::Cell> cells;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) cells.push_back(t.At(c, r));
  return cells;
}
bool SameCell(const harness::Cell& a, const harness::Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}
bool SameCells(const std::vector<harness::Cell>& a, const std::vector<harness::Cell>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameCell(a[i], b[i])) return false;
  return true;
}
// The first few cells in which two screens differ, for failure messages.
std::string CellDifferences(const std::vector<harness::Cell>& a,
                            const std::vector<harness::Cell>& b) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && shown < 8; ++i) {
    if (SameCell(a[i], b[i])) continue;
    char line[128];
    std::snprintf(line, sizeof line, "(%zu,%zu): %02x %d/%d%s vs %02x %d/%d%s\n", i % 80 + 1,
                  i / 80 + 1, a[i].ch, a[i].fg, a[i].bg, a[i].blink ? " blink" : "", b[i].ch,
                  b[i].fg, b[i].bg, b[i].blink ? " blink" : "");
    out += line;
    ++shown;
  }
  return out;
}

// The screen once it has stopped changing: two snapshots 300 ms apart agree.
std::vector<harness::Cell> SettledCells(harness::Terminal& t) {
  std::vector<harness::Cell> last = Cells(t);
  for (int tries = 0; tries < 50; ++tries) {
    t.Pump(300);
    std::vector<harness::Cell> now = Cells(t);
    if (SameCells(now, last)) return now;
    last = now;
  }
  return last;
}

// Skips the test when this machine does not let it mount a tmpfs.
#define REQUIRE_MOUNT(tmpfs)                                                 \
  if (!(tmpfs).Mounted()) {                                                  \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (tmpfs).Error() << ")"; \
  }

// ---- A read-only work directory -------------------------------------------------

// The list file cannot be created: the fatal report names the error and the
// place, bkd ends with that number, nothing is lost, the terminal is back.
TEST(HostileEnvironment, ReadOnlyWorkDirectoryEndsWithTheRuntimeErrorReport) {
  struct Case {
    const char* title;
    bool unzip;
  };
  for (const Case& c : {Case{"zip", false}, Case{"unzip", true}}) {
    SCOPED_TRACE(c.title);
    Session s;
    Tmpfs data(s.drive.Path() + "/DATA", "4m");
    REQUIRE_MOUNT(data);
    s.drive.MakeFile("DATA/A.TXT", "alpha\n");
    ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/B.ZIP", {{"b.txt", "bravo\n"}}));
    ASSERT_TRUE(data.MakeReadOnly()) << data.Error();
    ASSERT_FALSE(std::ofstream(s.drive.Path() + "/DATA/probe").is_open()) << "still writable";
    std::map<std::string, std::string> before = ReadTree(s.drive.Path() + "/DATA");
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", c.unzip));
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2}));
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [")) << s.term.Dump();
    s.term.Press(Key::Enter);
    int code = s.term.WaitExit(20000);
    EXPECT_EQ(code, 150) << s.term.Dump();  // write-protected
    int row = s.RowOf("Runtime error 150 at ");
    ASSERT_NE(row, 0) << s.term.Dump();
    EXPECT_NE(s.term.Row(row).find("files.$$$"), std::string::npos) << s.term.Row(row);
    EXPECT_EQ(ReadTree(s.drive.Path() + "/DATA"), before);
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// ---- A disk that fills up ----------------------------------------------------------

// The archive lands on a 1 MiB tmpfs that cannot hold it: PKZIP says so, an
// old archive there stays as it was, no partial archive is left, the
// originals are untouched, and bkd goes on.
TEST(HostileEnvironment, FullDiskDuringAZipJobKeepsOriginalsAndTheOldArchive) {
  struct Case {
    const char* title;
    bool oldArchive;
  };
  for (const Case& c : {Case{"update", true}, Case{"new archive", false}}) {
    SCOPED_TRACE(c.title);
    Session s;
    Tmpfs full(s.drive.Path() + "/FULL", "1m");
    REQUIRE_MOUNT(full);
    s.drive.MakeFile("DATA/BIG1.BIN", RandomBytes(600 << 10, 1));
    s.drive.MakeFile("DATA/BIG2.BIN", RandomBytes(600 << 10, 2));
    s.drive.MakeFile("DATA/SMALL.TXT", "small\n");
    std::string oldBytes;
    if (c.oldArchive) {
      ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/FULL/OLD.ZIP", {{"kept.txt", "kept\n"}}));
      oldBytes = s.drive.ReadFile("FULL/OLD.ZIP");
    }
    std::map<std::string, std::string> originals = ReadTree(s.drive.Path() + "/DATA");
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2, 3}));
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
    s.term.Type("C:\\FULL\\OLD.ZIP");
    // PKZIP's complaint stays on the screen, and the job says it did not
    // complete.
    std::string complaint;
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.term.WaitForSeen(
        [&] {
          if (complaint.empty()) {
            for (int r = 1; r <= 25; ++r) {
              std::string row = s.term.Row(r);
              if (row.find("full") != std::string::npos || row.find("space") != std::string::npos)
                complaint = row;
            }
          }
          return s.RowOf("ZIP NOT COMPLETE - see PKZIP's messages above - HIT RETURN ") != 0;
        },
        60000))
        << s.term.Dump();
    EXPECT_FALSE(complaint.empty()) << "no message about the full disk\n" << s.term.Dump();
    EXPECT_NE(s.RowOf("No space left on device"), 0)
        << "the message about the full disk was cleared\n"
        << s.term.Dump();
    EXPECT_EQ(s.RowOf("ZIP COMPLETE HIT RETURN "), 0) << s.term.Dump();

    if (c.oldArchive) {
      EXPECT_EQ(s.drive.ReadFile("FULL/OLD.ZIP"), oldBytes);
      EXPECT_EQ(ReadTree(s.drive.Path() + "/FULL"),
                (std::map<std::string, std::string>{{"OLD.ZIP", oldBytes}}));
    } else {
      EXPECT_EQ(ReadTree(s.drive.Path() + "/FULL"), (std::map<std::string, std::string>{}));
    }
    EXPECT_EQ(ReadTree(s.drive.Path() + "/DATA"), originals);
    if (c.oldArchive) {
      // Enter lists the old archive, which is still what it was.
      s.term.Press(Key::Enter);
      ASSERT_TRUE(s.WaitFor("ZIP NOT COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
      EXPECT_NE(s.RowOf("kept.txt"), 0) << s.term.Dump();
    } else {
      EXPECT_NE(s.RowOf("There is no archive C:\\FULL\\OLD.ZIP - PKZIP left none."), 0)
          << s.term.Dump();
    }
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
    ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// ---- COMSPEC -------------------------------------------------------------------------

struct ComspecCase {
  const char* title;
  std::vector<std::string> env;  // what the session adds to the environment
  bool works;                    // the interpreter can be run
};

std::vector<ComspecCase> ComspecCases() {
  return {
      {"unset: our COMMAND.COM beside bkd", {}, true},
      {"empty", {"COMSPEC="}, false},
      {"a DOS path to nothing", {"COMSPEC=C:\\NOWHERE\\COMMAND.COM"}, false},
      {"a host path to nothing", {"COMSPEC=/nonexistent/COMMAND.COM"}, false},
      {"a directory", {"COMSPEC=C:\\TOOLS"}, false},
      {"a file that is not a program", {"COMSPEC=C:\\TOOLS\\NOTES.TXT"}, false},
  };
}

// Shell to DOS, a ZIP job and an UNZIP job under each COMSPEC: where the
// interpreter cannot run, the shell says so, a ZIP job still archives (bkd
// removes the list file its clean-up could not), and the listing of an
// UNZIP job reports it and ends with the fatal report; no crash anywhere.
TEST(HostileEnvironment, ComspecUnsetEmptyOrWrong) {
  for (const ComspecCase& c : ComspecCases()) {
    SCOPED_TRACE(c.title);
    Session s;
    s.drive.MakeFile("TOOLS/NOTES.TXT", "not a program\n");
    s.drive.MakeFile("DATA/A.TXT", "alpha\n");
    ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/B.ZIP", {{"b.txt", "bravo\n"}}));
    s.drive.MakeDir("OUT");
    s.InstallPrograms();
    StartWrapped(s, c.env);
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));

    // Shell to DOS from the ZIP menu, one command, then an empty line.
    s.OpenZipMenu();
    s.term.Type("7");
    ASSERT_TRUE(s.WaitFor("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
    s.term.Type("ver\r");
    if (c.works) {
      ASSERT_TRUE(s.WaitFor("Brackenday COMMAND Version")) << s.term.Dump();
    } else {
      ASSERT_TRUE(s.WaitFor("Could not execute COMMAND.COM - HIT RETURN")) << s.term.Dump();
      s.term.Press(Key::Enter);
    }
    ASSERT_TRUE(s.WaitForRowsBeginning("Enter DOS command [return = quit Shell]: ", 2))
        << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
    s.LeaveMenu();

    // ZIP job: PKZIP is run directly, so the archive is made either way.
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
    ASSERT_NO_FATAL_FAILURE(RunZipJob(s, "C:\\OUT\\A.ZIP"));
    EXPECT_EQ(ZipNames(s.drive.Path() + "/OUT/A.ZIP"), std::vector<std::string>{"A.TXT"});
    // Where the interpreter cannot delete the list file, bkd removes its
    // own file itself, so that the next job finds the name free.
    EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
    s.LeaveMenu();

    // UNZIP job: the member listing needs the interpreter.
    s.term.Press(Key::F9);
    ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
    s.term.Type("1");
    ASSERT_TRUE(s.term.WaitForText(60, 17, "1               ")) << s.term.Dump();
    s.LeaveMenu();
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({2}));
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
    s.term.Type("C:\\OUT\r");
    if (c.works) {
      ASSERT_TRUE(
          s.term.WaitFor([&] { return screen::HelpActionText(s.term) == " EXTRACT  "; }, 30000))
          << s.term.Dump();
      s.term.Type(" B");
      ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();
      EXPECT_EQ(s.drive.ReadFile("OUT/b.txt"), "bravo\n");
      s.term.Press(Key::Enter);
      ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
      ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    } else {
      // The interpreter's failure is written and at once painted over by
      // the Extract Files frame; the listing it did not make stops the
      // program at the frame's first write, and the report names it.
      int code = s.term.WaitExit(30000);
      EXPECT_NE(s.RowOf("Runtime error 2 at WriteText (after OpenTextFile C:\\DATA\\unzip.lst)"), 0)
          << s.term.Dump();
      EXPECT_EQ(code, 2) << "a run-time error number, not a crash";
      EXPECT_FALSE(s.drive.Exists("OUT/b.txt"));
    }
    EXPECT_EQ(ZipMember(s.drive.Path() + "/DATA/B.ZIP", "b.txt"), "bravo\n");
    EXPECT_EQ(s.drive.ReadFile("DATA/A.TXT"), "alpha\n");
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// ---- Terminal size ----------------------------------------------------------------

// A session on a drive with a few files, ready to start bkd.
void PrepareSmallSession(Session& s) {
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "DATA/F%02d.TXT", i);
    s.drive.MakeFile(name, std::string(static_cast<std::size_t>(i), 'x'));
  }
  s.InstallPrograms();
}

// The start screen as an 80x25 terminal shows it from the start.
std::vector<harness::Cell> ReferenceStartScreen() {
  Session ref;
  PrepareSmallSession(ref);
  ref.Start();
  EXPECT_TRUE(screen::WaitStartScreen(ref.term)) << ref.term.Dump();
  return SettledCells(ref.term);
}

// Started in 60x20: a clear message and a wait; at 80x25 the start screen
// stands whole, exactly as when started at that size, and works.
TEST(HostileEnvironment, SmallTerminalSaysSoAndRepaintsWholeWhenEnlarged) {
  std::vector<harness::Cell> reference = ReferenceStartScreen();
  Session s;
  PrepareSmallSession(s);
  s.term.Resize(60, 20);
  StartWrapped(s);
  ASSERT_TRUE(s.term.WaitForAnywhere(TooSmall)) << s.term.Dump();
  s.term.Type("x");  // dropped while nothing can be seen
  s.term.Resize(80, 25);
  ASSERT_TRUE(s.term.WaitFor([&] { return SameCells(Cells(s.term), reference); }))
      << CellDifferences(Cells(s.term), reference) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// Resizes while bkd runs, bigger, smaller and back, on the file screen with
// a menu open and in the middle of a typed target: the screen comes back
// cell for cell, what was typed is kept, and the keys go on working.
TEST(HostileEnvironment, ResizesWhileRunningKeepTheScreenCorrect) {
  Session s;
  PrepareSmallSession(s);
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 3}));
  s.OpenZipMenu();
  std::vector<harness::Cell> menuScreen = SettledCells(s.term);

  auto resizeRound = [&](const std::vector<harness::Cell>& expected) {
    s.term.Resize(100, 30);
    EXPECT_TRUE(s.term.WaitFor([&] {
      if (!SameCells(Cells(s.term), expected)) return false;
      for (int r = 1; r <= 30; ++r)
        for (int c = (r <= 25 ? 81 : 1); c <= 100; ++c)
          if (s.term.At(c, r).ch != ' ') return false;
      return true;
    })) << "at 100x30\n"
        << CellDifferences(Cells(s.term), expected) << s.term.Dump();
    s.term.Resize(70, 20);
    EXPECT_TRUE(s.term.WaitForAnywhere(TooSmall)) << s.term.Dump();
    s.term.Resize(80, 25);
    EXPECT_TRUE(s.term.WaitFor([&] { return SameCells(Cells(s.term), expected); }))
        << "back at 80x25\n"
        << CellDifferences(Cells(s.term), expected) << s.term.Dump();
  };
  resizeRound(menuScreen);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  s.ChooseZipOption("1", "1               ");
  s.LeaveMenu();

  // In the middle of a line being typed.
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("C:\\TOOLS\\RES");
  ASSERT_TRUE(s.WaitFor("NONAME.ZIP] :C:\\TOOLS\\RES")) << s.term.Dump();
  resizeRound(SettledCells(s.term));
  s.term.Type("IZED.ZIP\r");
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  EXPECT_EQ(ZipNames(s.HomeHost() + "/RESIZED.ZIP"),
            (std::vector<std::string>{"F01.TXT", "F03.TXT"}));
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// ---- Large directories and trees -------------------------------------------------

// 500 files: the list holds 200 and says so; S tags those 200 and a ZIP job
// archives exactly them, the first 200 in the layer's name order.
TEST(HostileEnvironment, FiveHundredFilesAreCutAtTwoHundredAndSaidSo) {
  Session s;
  std::vector<std::string> names;
  for (int i = 1; i <= 500; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    names.push_back(name);
    s.drive.MakeFile(std::string("BIG/") + name, name);
  }
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("BIG"));
  ASSERT_TRUE(s.term.WaitForText(3, 25, "Only the first 200 files of this directory are listed"))
      << s.term.Dump();
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitForText(2, 20, "200")) << s.term.Dump();
  EXPECT_TRUE(s.term.WaitForText(22, 20, "      1600")) << s.term.Dump();  // 200 names of 8 bytes
  ASSERT_NO_FATAL_FAILURE(RunZipJob(s, "C:\\ALL200.ZIP"));
  std::vector<std::string> first200(names.begin(), names.begin() + 200);
  EXPECT_EQ(ZipNames(s.drive.Path() + "/ALL200.ZIP"), first200);
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// 1,000 directories on three levels (and a fourth, never listed): the tree
// list holds 198 and says so; its last line can be reached and chosen.
TEST(HostileEnvironment, ThousandDirectoriesAreCutAt198AndSaidSo) {
  Session s("");
  for (int a = 0; a < 10; ++a)
    for (int b = 0; b < 9; ++b)
      for (int c = 0; c < 10; ++c) {
        char path[32];
        std::snprintf(path, sizeof path, "D%d/E%d/F%d", a, b, c);
        s.drive.MakeDir(path);
      }
  s.drive.MakeDir("D0/E0/F0/DEEP");
  s.drive.MakeFile("D0/E0/F0/DEEP/X.TXT", "x");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitForText(
      1, 3, " Directory list full - only the first 198 directories are shown", 30000))
      << s.term.Dump();
  EXPECT_EQ(s.RowOf("DEEP"), 0);
  s.term.Press(Key::PgDn, 20);  // far past the end
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.At(1, 19).bg == 6 && s.term.CursorRow() == 19; }))
      << s.term.Dump();
  std::string last = s.term.Text(1, 19, 30);
  last = last.substr(0, last.find(' '));
  s.term.Press(Key::Down);  // nothing follows it
  s.term.Press(Key::PgUp);
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.At(1, 19).bg != 6 && s.term.CursorRow() < 19; }))
      << s.term.Dump();
  s.term.Press(Key::PgDn);
  ASSERT_TRUE(s.term.WaitFor([&] {
    return s.term.At(1, 19).bg == 6 && s.term.Text(1, 19, 30).rfind(last, 0) == 0;
  })) << s.term.Dump();
  s.term.Type("G");
  ASSERT_TRUE(s.term.WaitForAnywhere("NO FILES FOUND - HIT RETURN ")) << s.term.Dump();
  EXPECT_EQ(s.term.Text(1, 3, static_cast<int>(last.size()) + 8), "DIR = C:" + last)
      << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Press(Key::Esc);
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

}  // namespace
