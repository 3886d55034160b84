// The one session class of the scenario tests: a fresh C: drive, bkd on a
// pseudo-terminal, the steps through the screens, and readers of what they
// show. Tests of one screen derive from it for their own steps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"

namespace scenario {

namespace fs = std::filesystem;

// The tag mark of a list row (code page 437 0x10).
constexpr const char* TagChar = "\x10";

// The recording stand-in tool of tests/drivers.
inline std::string RecorderPath() {
  return std::string(BKD_DRIVERS_DIR) + "/record_tool_driver";
}

// One bkd session on a fresh drive. The home directory holds bkd, the
// command interpreter and the tools asked for (InstallPrograms, Start), or
// bkd runs from the build's installation directory in a directory of the
// drive (StartBuilt); DATA is the usual work directory. The readers name
// what the screens show (tests/harness/screen.h).
class Session {
 public:
  // home: the home directory below the drive root ("" for the root itself).
  explicit Session(const std::string& home = "TOOLS") : home_(home) {
    if (!home_.empty()) drive.MakeDir(home_);
  }

  harness::TempDrive drive;
  harness::TempDrive scratch;  // outside the drive: the stand-in tool's log
  harness::Terminal term;

  std::string HomeHost() const { return home_.empty() ? drive.Path() : drive.Path() + "/" + home_; }
  // HomeDir as bkd sees it, before a drive root is shortened.
  std::string HomeDos() const { return home_.empty() ? "C:\\" : "C:\\" + home_; }
  std::string LogPath() const { return scratch.Path() + "/toolruns.log"; }

  // Copies a program into the home directory under the given name.
  void Install(const std::string& from, const std::string& as) const {
    fs::copy_file(from, HomeHost() + "/" + as, fs::copy_options::overwrite_existing);
  }
  // bkd and COMMAND.COM, plus the real tools or the stand-in under their names.
  void InstallPrograms(bool pkzip = true, bool pkunzip = true, bool recorder = false) const {
    std::string dist = harness::DistDir();
    Install(dist + "/bkd", "bkd");
    Install(dist + "/COMMAND.COM", "COMMAND.COM");
    if (pkzip) Install(recorder ? RecorderPath() : dist + "/PKZIP.EXE", "PKZIP.EXE");
    if (pkunzip) Install(recorder ? RecorderPath() : dist + "/PKUNZIP.EXE", "PKUNZIP.EXE");
  }

  // Starts bkd in its home directory with C: mapped onto the drive.
  void Start(const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {drive.DrivesEnv('C'), "RECORD_TOOL_LOG=" + LogPath()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    term.Start(HomeHost() + "/bkd", {}, env, HomeHost());
  }

  // Starts the build's bkd in dir of the drive ("" the root), C: mapped on
  // the drive and the drives moreDrives ("D=/path;...") beside it.
  void StartBuilt(const std::string& dir = "", const std::string& moreDrives = "") {
    std::string cwd = drive.Path() + (dir.empty() ? "" : "/" + dir);
    term.Start(harness::DistDir() + "/bkd", {}, {drive.DrivesEnv('C', moreDrives)}, cwd);
  }

  // ---- Readers ----
  // Row 1-15 of the list window, and whether it has the highlight.
  std::string ListRow(int row) const { return screen::ListRow(term, row); }
  bool Highlighted(int row) const { return screen::Highlighted(term, row); }
  // The action word of the start screen ("ZIP  " or "UNZIP ").
  std::string Action() const { return screen::Action(term); }
  // The totals box fields: count, bytes and estimate as shown.
  std::string Count() const { return screen::TaggedCountText(term); }
  std::string Bytes() const { return screen::TaggedBytesText(term); }
  std::string Estimate() const { return screen::EstimateText(term); }
  // True when the row shows text highlighted, no other row is highlighted
  // and the cursor waits in column 1 of that row.
  bool HighlightOn(int row, const std::string& text) const {
    if (ListRow(row) != text || !Highlighted(row)) return false;
    for (int r = 1; r <= screen::ListRows; ++r)
      if (r != row && Highlighted(r)) return false;
    return term.CursorRow() == screen::FirstListRow + row - 1 && term.CursorColumn() == 1;
  }
  ::testing::AssertionResult WaitHighlight(int row, const std::string& text) {
    if (term.WaitFor([&] { return HighlightOn(row, text); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no highlight of [" << text << "] on window row " << row << "\n"
           << term.Dump();
  }
  // Waits until the three fields show these texts (the estimate field is
  // drawn last, so the whole change has arrived then).
  ::testing::AssertionResult WaitTotals(const std::string& count, const std::string& bytes,
                                        const std::string& estimate) {
    if (term.WaitFor(
            [&] { return Count() == count && Bytes() == bytes && Estimate() == estimate; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "totals [" << Count() << "] [" << Bytes() << "] [" << Estimate() << "]\n"
           << term.Dump();
  }

  // From the start screen to the File Function screen of \dir (a directory
  // directly below the root), optionally switching the action to UNZIP.
  void ToFileScreen(const std::string& dir, bool unzip = false) {
    ASSERT_TRUE(screen::WaitStartScreen(term)) << term.Dump();
    if (unzip) {
      term.Type(" ");
      ASSERT_TRUE(term.WaitForText(screen::ActionWord.column, screen::ActionWord.row, "UNZIP "))
          << term.Dump();
    }
    term.Press(harness::Key::Enter);
    ASSERT_TRUE(term.WaitForText(1, 4, "ROOT DIRECTORY")) << term.Dump();
    std::string line = "\\" + dir + " ";
    int row = 0;
    term.WaitFor([&] {
      for (int r = 5; r <= 19 && row == 0; ++r)
        if (term.Text(1, r, static_cast<int>(line.size())) == line) row = r;
      return row != 0;
    });
    ASSERT_NE(row, 0) << "no line for " << dir << "\n" << term.Dump();
    if (row > 4) term.Press(harness::Key::Down, row - 4);
    term.Type("G");
    ASSERT_TRUE(term.WaitForText(1, 3, "DIR = C:\\" + dir)) << term.Dump();
  }

  // Row of list entry i on the first page.
  static int EntryRow(int entry) { return 3 + entry; }
  bool Tagged(int entry) const { return term.Text(2, EntryRow(entry), 1) == TagChar; }

  // Tags the given entries of the first page (1-based, ascending), moving
  // the highlight down from entry 1.
  void TagEntries(const std::vector<int>& entries) {
    int at = 1;
    for (int e : entries) {
      if (e > at) term.Press(harness::Key::Down, e - at);
      at = e;
      term.Type(" ");
      ASSERT_TRUE(term.WaitFor([&] { return Tagged(e); })) << term.Dump();
    }
  }

  // Opens the ZIP (F10) or UNZIP (F9) menu and waits for its box.
  void OpenZipMenu() {
    term.Press(harness::Key::F10);
    ASSERT_TRUE(WaitForZipMenu()) << term.Dump();
  }
  void OpenUnzipMenu() {
    term.Press(harness::Key::F9);
    ASSERT_TRUE(WaitForUnzipMenu()) << term.Dump();
  }
  // A menu is ready when its box and its input prompt stand, with the cursor
  // behind the prompt.
  bool WaitForZipMenu() { return WaitForMenu("\xB3         ZIP Option Menu", 17); }
  bool WaitForUnzipMenu() { return WaitForMenu("\xB3        UNZIP Option Menu", 18); }
  bool WaitForMenu(const std::string& title, int promptRow) {
    return term.WaitFor([&] {
      return term.Text(40, 5, static_cast<int>(title.size())) == title &&
             term.Text(40, promptRow, 20) == "   Input Selection: " &&
             term.CursorRow() == promptRow && term.CursorColumn() == 60;
    });
  }
  bool ZipMenuShown() const { return term.Text(40, 5, 24) == "\xB3         ZIP Option Menu"; }
  bool UnzipMenuShown() const { return term.Text(40, 5, 25) == "\xB3        UNZIP Option Menu"; }
  bool MenuShown() const { return ZipMenuShown() || UnzipMenuShown(); }

  // The 16 characters of the current option under the ZIP or UNZIP box.
  std::string ZipOptionShown() const { return term.Text(60, 16, 16); }
  std::string UnzipOptionShown() const { return term.Text(60, 17, 16); }

  // Types an option key and waits until the menu shows code.
  void ChooseZipOption(const std::string& key, const std::string& code) {
    term.Type(key);
    ASSERT_TRUE(term.WaitForText(60, 16, code)) << term.Dump();
  }
  void ChooseUnzipOption(const std::string& key, const std::string& code) {
    term.Type(key);
    ASSERT_TRUE(term.WaitForText(60, 17, code)) << term.Dump();
  }

  // Leaves the menu with Enter and waits until the box is gone.
  void LeaveMenu(harness::Key key = harness::Key::Enter) {
    term.Press(key);
    ASSERT_TRUE(term.WaitFor([&] { return MenuWindowBlank() && term.CursorColumn() == 1; }))
        << term.Dump();
  }
  bool MenuWindowBlank() const {
    for (int r = 4; r <= 18; ++r)
      if (term.Text(40, r, 41) != std::string(41, ' ')) return false;
    return true;
  }

  // B on the file screen: waits for the Begin confirmation.
  void Begin() {
    term.Type("B");
    ASSERT_TRUE(term.WaitForText(1, 9, "or  [ESC] to select more files or change options"))
        << term.Dump();
  }
  std::string ScreenRow(int row) const { return term.Row(row); }

  // Waits until a line holding text stands anywhere on the screen.
  bool WaitFor(const std::string& text, int timeoutMs = 20000) {
    return term.WaitForAnywhere(text, timeoutMs);
  }
  // Row holding text, 0 when none.
  int RowOf(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (term.Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
  // Waits until count rows begin with text: a prompt shown again once the
  // command before it has ended.
  bool WaitForRowsBeginning(const std::string& text, int count, int timeoutMs = 20000) {
    return term.WaitFor(
        [&] {
          int rows = 0;
          for (int r = 1; r <= 25; ++r)
            if (term.Row(r).rfind(text, 0) == 0) ++rows;
          return rows == count;
        },
        timeoutMs);
  }

 private:
  std::string home_;
};

}  // namespace scenario
