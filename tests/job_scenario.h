// Scenario helpers for the option menu and job tests: a temporary C: drive
// with the programs copied into its home directory (C:\TOOLS, or the drive
// root), bkd started there on a pseudo-terminal, and the steps from the
// start screen to the File Function screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"

namespace job_scenario {

namespace fs = std::filesystem;

constexpr const char* TagChar = "\x10";

// The recording stand-in tool of tests/drivers.
inline std::string RecorderPath() { return std::string(BKD_DRIVERS_DIR) + "/record_tool_driver"; }

// One run recorded by the stand-in tool.
struct ToolRun {
  std::string program;
  std::string cwd;
  std::string tail;
  bool tailSet = false;
  std::vector<std::string> args;
  std::vector<std::string> lists;
};

// Reads the stand-in tool's log; empty when it never ran.
inline std::vector<ToolRun> ReadToolRuns(const std::string& logPath) {
  std::vector<ToolRun> runs;
  std::ifstream in(logPath, std::ios::binary);
  std::string line;
  ToolRun run;
  auto value = [&](const char* key) { return line.substr(std::string(key).size()); };
  while (std::getline(in, line)) {
    if (line.rfind("program=", 0) == 0) {
      run = ToolRun();
      run.program = value("program=");
    } else if (line.rfind("cwd=", 0) == 0) {
      run.cwd = value("cwd=");
    } else if (line.rfind("tail=", 0) == 0) {
      run.tail = value("tail=");
      run.tailSet = true;
    } else if (line.rfind("arg=", 0) == 0) {
      run.args.push_back(value("arg="));
    } else if (line.rfind("list=", 0) == 0) {
      run.lists.push_back(value("list="));
    } else if (line == "end") {
      runs.push_back(run);
    }
  }
  return runs;
}

// One bkd session on a fresh drive. The home directory holds bkd, the
// command interpreter and the tools asked for; DATA is the usual work
// directory.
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

  // From the start screen to the File Function screen of \dir (a directory
  // directly below the root), optionally switching the action to UNZIP.
  void ToFileScreen(const std::string& dir, bool unzip = false) {
    ASSERT_TRUE(screen::WaitStartScreen(term)) << term.Dump();
    if (unzip) {
      term.Type(" ");
      ASSERT_TRUE(term.WaitForText(screen::ActionWord.column, screen::ActionWord.row, "UNZIP ")) << term.Dump();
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
             term.Text(40, promptRow, 20) == "   Input Selection: " && term.CursorRow() == promptRow &&
             term.CursorColumn() == 60;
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

 private:
  std::string home_;
};

// Creates a ZIP archive from (name, content) members with Info-ZIP's zip.
inline void MakeArchive(const harness::TempDrive& drive, const std::string& rel,
                        const std::vector<std::pair<std::string, std::string>>& members) {
  harness::TempDrive staging;
  fs::create_directories(fs::path(drive.Path() + "/" + rel).parent_path());
  std::vector<std::string> argv = {"zip", "-q", "-X", drive.Path() + "/" + rel};
  for (const auto& [name, content] : members) {
    staging.MakeFile(name, content);
    argv.push_back(name);
  }
  std::string out;
  ASSERT_EQ(harness::RunCommand(argv, staging.Path(), &out), 0) << out;
}

// Member names of an archive by Info-ZIP's "unzip -l", in archive order.
inline std::vector<std::string> ArchiveMembers(const std::string& archive) {
  std::string out;
  std::vector<std::string> names;
  if (harness::RunCommand({"unzip", "-l", archive}, "/", &out) != 0) return names;
  std::istringstream in(out);
  std::string line;
  int dashes = 0;
  while (std::getline(in, line)) {
    if (line.rfind("---------", 0) == 0) {
      ++dashes;
      continue;
    }
    if (dashes != 1) continue;
    std::istringstream fields(line);
    std::string length, date, time, name;
    fields >> length >> date >> time;
    std::getline(fields, name);
    names.push_back(name.substr(name.find_first_not_of(' ')));
  }
  return names;
}

// True when Info-ZIP's "unzip -t" passes the archive.
inline bool ArchiveTestsClean(const std::string& archive) {
  std::string out;
  return harness::RunCommand({"unzip", "-t", archive}, "/", &out) == 0;
}

}  // namespace job_scenario
