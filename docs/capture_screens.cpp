// Captures each screen of bkd and bkdinst for the README's pictures: the real
// programs run on a pseudo-terminal over a small fixture drive, are driven
// with keys to every screen, and each screen is written as a text dump that
// docs/render_png.py turns into a PNG.
//
// Usage: capture_screens OUTPUT_DIR
//
// A dump has one header line "cursor COLUMN ROW" and then 25 lines of 80
// cells, each cell four hex digits: the code page 437 character and the DOS
// attribute byte (blink << 7 | background << 4 | foreground).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using harness::TempDrive;
using harness::Terminal;

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int WaitMs = 30000;

// A step that did not reach the screen it waited for.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Fails the current step with the screen as it stands.
void Require(bool ok, const Terminal& term, const std::string& what) {
  if (!ok) throw StepFailed("did not reach: " + what + "\n" + term.Dump());
}

// Writes the screen as a dump named name + ".txt" in dir.
void WriteDump(const Terminal& term, const std::string& dir, const std::string& name) {
  std::ofstream out(dir + "/" + name + ".txt");
  out << "cursor " << term.CursorColumn() << " " << term.CursorRow() << "\n";
  char cell[8];
  for (int row = 1; row <= Rows; ++row) {
    for (int column = 1; column <= Columns; ++column) {
      harness::Cell c = term.At(column, row);
      int attribute = (c.blink ? 0x80 : 0) | ((c.bg & 7) << 4) | (c.fg & 15);
      std::snprintf(cell, sizeof cell, "%02x%02x", c.ch, attribute);
      out << cell;
    }
    out << "\n";
  }
  if (!out) throw std::runtime_error("cannot write " + dir + "/" + name + ".txt");
  std::cout << "captured " << name << "\n";
}

// Row (1-25) of the first screen row in [first, last] holding text, or 0.
int RowHolding(const Terminal& term, const std::string& text, int first = 1, int last = Rows) {
  for (int r = first; r <= last; ++r)
    if (term.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

// True when columns first to last of a row are all drawn in fg on bg.
bool RowInColours(const Terminal& term, int row, int first, int last, int fg, int bg) {
  for (int c = first; c <= last; ++c) {
    harness::Cell cell = term.At(c, row);
    if (cell.fg != fg || cell.bg != bg) return false;
  }
  return true;
}

// True when every cell of rows first to last is blank.
bool RowsBlank(const Terminal& term, int first, int last) {
  for (int r = first; r <= last; ++r)
    if (term.Row(r).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

// A fixed time for the fixture's files, so that listings show the same
// dates on every run: 14 June 1994, 10:30 local time.
std::time_t FixtureTime() {
  std::tm t{};
  t.tm_year = 94;
  t.tm_mon = 5;
  t.tm_mday = 14;
  t.tm_hour = 10;
  t.tm_min = 30;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Gives a host file the fixture's time.
void SetFixtureTime(const std::string& path) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = FixtureTime();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Some text of about the given length, so that members compress like text.
std::string TextOfLength(std::size_t length, const std::string& seed) {
  static const char* const Words[] = {"archive ",   "bracken ", "day ",         "files ", "tagged ",
                                      "directory ", "disk ",    "compression ", "list ",  "drive "};
  std::string text = seed + "\r\n";
  std::size_t k = seed.size();
  while (text.size() < length) {
    text += Words[k % 10];
    k = k * 7 + 3;
    if (text.size() % 64 < 8) text += "\r\n";
  }
  text.resize(length);
  return text;
}

// Creates a ZIP archive on the drive from (name, content) members with
// Info-ZIP's zip; every member carries the fixture's time.
void MakeArchive(const TempDrive& drive, const std::string& rel,
                 const std::vector<std::pair<std::string, std::string>>& members) {
  TempDrive staging;
  std::vector<std::string> argv = {"zip", "-q", "-X", drive.Path() + "/" + rel};
  for (const auto& [name, content] : members) {
    staging.MakeFile(name, content);
    SetFixtureTime(staging.Path() + "/" + name);
    argv.push_back(name);
  }
  std::string output;
  if (harness::RunCommand(argv, staging.Path(), &output) != 0)
    throw std::runtime_error("zip failed: " + output);
  SetFixtureTime(drive.Path() + "/" + rel);
}

// The fixture drive: a few directories three levels deep, a work directory
// with files of various sizes and two archives, and the programs in TOOLS.
void BuildFixture(const TempDrive& drive) {
  for (const char* dir : {"DOCS/LETTERS", "DOCS/REPORTS", "GAMES/CHESS", "PROJECTS/BRACKEN/SRC",
                          "PROJECTS/BRACKEN/TESTS", "PROJECTS/LEDGER", "DOS", "RESTORE", "TOOLS"})
    drive.MakeDir(dir);
  const std::pair<const char*, long long> files[] = {
      {"BUDGET.XLS", 48213}, {"LETTER.DOC", 23552}, {"LOGO.BMP", 30774},
      {"NOTES.TXT", 4096},   {"README.TXT", 1912},  {"REPORT.DOC", 118784},
      {"SCORES.DAT", 7200},  {"SETUP.EXE", 241664}, {"TODO.TXT", 655},
  };
  for (const auto& [name, size] : files) {
    std::string rel = std::string("WORK/") + name;
    drive.MakeFile(rel, TextOfLength(static_cast<std::size_t>(size), name));
  }
  MakeArchive(drive, "WORK/BACKUP.ZIP",
              {{"CHAPTER1.TXT", TextOfLength(18400, "Chapter one")},
               {"CHAPTER2.TXT", TextOfLength(22750, "Chapter two")},
               {"CHAPTER3.TXT", TextOfLength(16020, "Chapter three")},
               {"CONTENTS.TXT", TextOfLength(2210, "Contents")},
               {"INDEX.TXT", TextOfLength(5630, "Index")},
               {"OUTLINE.TXT", TextOfLength(3300, "Outline")},
               {"PREFACE.TXT", TextOfLength(4180, "Preface")}});
  MakeArchive(
      drive, "WORK/PHOTOS.ZIP",
      {{"BEACH.TXT", TextOfLength(9100, "Beach")}, {"GARDEN.TXT", TextOfLength(7300, "Garden")}});
  std::string dist = harness::DistDir();
  for (const char* program : {"bkd", "bkdinst", "PKZIP.EXE", "PKUNZIP.EXE", "COMMAND.COM"}) {
    std::string to = drive.Path() + "/TOOLS/" + program;
    fs::copy_file(dist + "/" + program, to, fs::copy_options::overwrite_existing);
  }
}

// Row of the file screen that shows name (right-aligned in columns 5-19),
// or 0.
int FileRow(const Terminal& term, const std::string& name) {
  for (int r = 4; r <= 18; ++r) {
    std::string field = term.Text(5, r, 15);
    std::size_t start = field.find_first_not_of(' ');
    if (start != std::string::npos && field.substr(start) == name) return r;
  }
  return 0;
}

// Row of the file screen's highlight (yellow on brown), or 0.
int HighlightRow(const Terminal& term) {
  for (int r = 4; r <= 18; ++r)
    if (term.At(10, r).bg == 6) return r;
  return 0;
}

// Moves the file screen's highlight to the row of name.
void MoveToFile(Terminal& term, const std::string& name) {
  int row = FileRow(term, name);
  Require(row != 0, term, "file " + name + " on the file screen");
  int at = HighlightRow(term);
  Require(at != 0, term, "the highlight on the file screen");
  if (row > at) term.Press(Key::Down, row - at);
  if (row < at) term.Press(Key::Up, at - row);
  Require(term.WaitFor([&] { return HighlightRow(term) == row && term.CursorRow() == row; }), term,
          "highlight on " + name);
}

// Space on the highlighted file; waits for its tag mark.
void TagFile(Terminal& term, const std::string& name) {
  MoveToFile(term, name);
  int row = term.CursorRow();
  term.Type(" ");
  Require(term.WaitFor([&] {
    return term.Text(2, row, 1) == "\x10" && term.CursorRow() == row && term.CursorColumn() == 1;
  }),
          term, "tag on " + name);
}

// A menu is ready when its title and its input prompt stand with the cursor
// behind the prompt.
bool MenuReady(const Terminal& term, const std::string& title, int promptRow) {
  return term.Row(5).find(title) != std::string::npos &&
         term.Text(40, promptRow, 20) == "   Input Selection: " && term.CursorRow() == promptRow &&
         term.CursorColumn() == 60;
}

// The front end: start screen, Path Function, File Function with the ZIP
// menu, the Begin confirmation, the UNZIP menu and Extract Files.
void CaptureFrontEnd(const TempDrive& drive, const std::string& out) {
  Terminal term(Columns, Rows);
  std::string tools = drive.Path() + "/TOOLS";
  term.Start(tools + "/bkd", {}, {drive.DrivesEnv('C')}, tools);

  Require(term.WaitFor([&] {
    return term.Text(18, 9, 14) == "Select Drive??" && term.Text(27, 7, 8) == "Perform " &&
           term.Row(22).find("Brackenday - for use with") != std::string::npos &&
           term.CursorRow() == 10 && term.CursorColumn() == 29;
  }),
          term, "the start screen");
  WriteDump(term, out, "start-screen");

  term.Press(Key::Enter);
  Require(term.WaitFor([&] {
    return term.Text(1, 4, 14) == "ROOT DIRECTORY" && RowHolding(term, "\\WORK", 4, 19) != 0;
  }),
          term, "the directory browser");
  int workRow = RowHolding(term, "\\WORK", 4, 19);
  term.Press(Key::Down, workRow - 4);
  Require(term.WaitFor([&] {
    return term.CursorRow() == workRow && RowInColours(term, workRow, 1, 5, 14, 6) &&
           RowInColours(term, workRow - 1, 1, 5, 7, 0);
  }),
          term, "the highlight on \\WORK");
  WriteDump(term, out, "path-function");

  term.Type("G");
  Require(term.WaitFor([&] {
    return term.Text(1, 3, 13) == "DIR = C:\\WORK" && FileRow(term, "TODO.TXT") != 0 &&
           term.Row(24).find("ZIPPING") != std::string::npos && term.CursorRow() == 4;
  }),
          term, "the file screen of C:\\WORK");
  for (const char* name : {"BUDGET.XLS", "LETTER.DOC", "NOTES.TXT", "REPORT.DOC"})
    TagFile(term, name);
  term.Press(Key::F10);
  Require(term.WaitFor([&] { return MenuReady(term, "ZIP Option Menu", 17); }), term,
          "the ZIP menu");
  WriteDump(term, out, "file-function-zip-menu");

  // Option 1 chosen outright, so that the job shows its switch.
  term.Type("1");
  term.Press(Key::Enter);
  Require(term.WaitFor(
              [&] { return term.Text(40, 5, 30).find_first_not_of(' ') == std::string::npos; }),
          term, "the ZIP menu closed");
  term.Type("B");
  Require(term.WaitFor(
              [&] {
                return term.Text(1, 6, 31) == "Current Action - PKZIP.EXE -ex " &&
                       term.Text(1, 9, 48) == "or  [ESC] to select more files or change options" &&
                       RowsBlank(term, 10, 18) && term.CursorRow() == 10 &&
                       term.CursorColumn() == 1;
              },
              WaitMs),
          term, "the Begin confirmation");
  WriteDump(term, out, "begin-confirmation");

  // Esc: back to the repainted file screen with the ZIP menu open again.
  term.Press(Key::Esc);
  Require(term.WaitFor([&] { return MenuReady(term, "ZIP Option Menu", 17); }), term,
          "the ZIP menu after Esc");
  term.Press(Key::Enter);
  Require(term.WaitFor(
              [&] { return term.Text(40, 5, 30).find_first_not_of(' ') == std::string::npos; }),
          term, "the ZIP menu closed again");
  term.Type("U");
  Require(term.WaitFor([&] { return RowHolding(term, "\x10", 4, 18) == 0; }), term,
          "every tag removed");
  TagFile(term, "BACKUP.ZIP");
  term.Press(Key::F9);
  Require(term.WaitFor([&] {
    return MenuReady(term, "UNZIP Option Menu", 18) &&
           term.Row(24).find("UNZIPPING") != std::string::npos;
  }),
          term, "the UNZIP menu");
  WriteDump(term, out, "file-function-unzip-menu");

  term.Press(Key::Enter);
  Require(term.WaitFor(
              [&] { return term.Text(40, 5, 30).find_first_not_of(' ') == std::string::npos; }),
          term, "the UNZIP menu closed");
  term.Type("B");
  Require(term.WaitForText(1, 9, "or  [ESC] to select more files or change options", WaitMs), term,
          "the Begin confirmation of the UNZIP job");
  term.Press(Key::Enter);
  Require(term.WaitForAnywhere("Default = [C:\\TOOLS] :", WaitMs), term, "the target prompt");
  term.Type("C:\\RESTORE");
  term.Press(Key::Enter);
  Require(term.WaitFor(
              [&] {
                harness::Cell c = term.At(3, 5);
                return term.Row(24).find(" EXTRACT  ") != std::string::npos && c.fg == 14 &&
                       c.bg == 6 && RowHolding(term, "PREFACE.TXT", 5, 18) != 0 &&
                       term.CursorRow() == 5;
              },
              WaitMs),
          term, "the Extract Files screen");
  term.Press(Key::Down);
  term.Type(" ");
  term.Press(Key::Down, 2);
  term.Type(" ");
  term.Press(Key::Down);
  Require(term.WaitFor([&] {
    for (int r = 5; r <= 11; ++r)
      if (!RowInColours(term, r, 1, 70, r == 9 ? 14 : 7, r == 9 ? 6 : 0)) return false;
    return term.Text(2, 6, 1) == "\x10" && term.Text(2, 8, 1) == "\x10" && term.CursorRow() == 9 &&
           term.CursorColumn() == 1;
  }),
          term, "two members tagged");
  WriteDump(term, out, "extract-files");
}

// Waits until a line starting with text stands on the screen and the cursor
// waits at the start of the next row, where the installer reads its line.
bool WaitForLineInput(Terminal& term, const std::string& text) {
  return term.WaitFor(
      [&] {
        int row = RowHolding(term, text);
        return row != 0 && term.Text(1, row, static_cast<int>(text.size())) == text &&
               term.CursorRow() == row + 1 && term.CursorColumn() == 1;
      },
      WaitMs);
}

// The installer: its tool check, then its report of the search path.
void CaptureInstaller(const TempDrive& drive, const std::string& out) {
  Terminal term(Columns, Rows);
  std::string tools = drive.Path() + "/TOOLS";
  term.Start(tools + "/bkdinst", {}, {drive.DrivesEnv('C'), "PATH=" + drive.Path() + "/DOS"},
             tools);
  Require(WaitForLineInput(term, "HIT RETURN to continue installing Brackenday in C:\\TOOLS"), term,
          "the installer's tool check");
  WriteDump(term, out, "installer");

  term.Press(Key::Enter);
  Require(term.WaitForAnywhere("HIT RETURN TO CONTINUE...", WaitMs), term,
          "the installer's explanation");
  term.Press(Key::Enter);
  Require(WaitForLineInput(term, "HIT RETURN to continue..."), term, "the installer's path report");
  WriteDump(term, out, "installer-path");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: capture_screens OUTPUT_DIR\n";
    return 2;
  }
  std::string out = argv[1];
  fs::create_directories(out);
  int failures = 0;
  try {
    TempDrive drive;
    BuildFixture(drive);
    for (auto capture : {CaptureFrontEnd, CaptureInstaller}) {
      try {
        capture(drive, out);
      } catch (const StepFailed& e) {
        std::cerr << "capture_screens: " << e.what() << "\n";
        ++failures;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "capture_screens: " << e.what() << "\n";
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
