// The installer on a pseudo-terminal: tool check, search-path report in its
// three cases, zip.bat, and the failure paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using harness::TempDrive;
using harness::Terminal;

// A drive whose C:\TOOLS is the installation directory.
struct Install {
  TempDrive drive;
  // Start replaces this object, so a second run in the same Install begins with an empty screen
  // instead of the text of the first.
  std::unique_ptr<Terminal> termp = std::make_unique<Terminal>();
  std::string dir = "TOOLS";

  Install() {
    drive.MakeDir(dir);
    drive.MakeFile(dir + "/PKZIP.EXE", "stand-in");
    drive.MakeFile(dir + "/PKUNZIP.EXE", "stand-in");
  }
  Terminal& term() const { return *termp; }
  std::string Host() const { return drive.Path() + "/" + dir; }
  std::string Dos() const { return dir.empty() ? "C:\\" : "C:\\" + dir; }

  // Starts bkdinst in the installation directory with the given PATH (host
  // directories below the drive) and extra environment.
  void Start(const std::vector<std::string>& pathDirs, std::vector<std::string> env = {}) {
    std::string path;
    // Joins host paths with colons, as the host system writes PATH. An empty list leaves "PATH="
    // with no value, which the installer reports as "No Path".
    for (const auto& d : pathDirs) path += (path.empty() ? "" : ":") + drive.Path() + "/" + d;
    env.push_back(drive.DrivesEnv('C'));
    env.push_back("PATH=" + path);
    termp = std::make_unique<Terminal>();
    // The program is run from the distribution directory but with Host() as its working directory,
    // and it is that working directory the tests expect to see offered as the place to install.
    term().Start(harness::DistDir() + "/bkdinst", {}, env, Host());
  }

  // Passes the tool check and the explanation screen.
  void PassFirstTwoWaits() {
    // The three prompts differ in their ending or their capitals, so each wait can match only its
    // own screen. The helper returns with the path report still waiting for Enter, so a caller can
    // read the report first and then press the key itself.
    ASSERT_TRUE(term().WaitForAnywhere("HIT RETURN to continue installing Brackenday in " + Dos()))
        << term().Dump();
    term().Press(Key::Enter);
    ASSERT_TRUE(term().WaitForAnywhere("HIT RETURN TO CONTINUE...")) << term().Dump();
    term().Press(Key::Enter);
    ASSERT_TRUE(term().WaitForAnywhere("HIT RETURN to continue...")) << term().Dump();
  }

  // Trailing blanks are cut so that expected text needs no padding; a row of blanks compares equal
  // to "".
  std::string Row(int r) const {
    std::string s = term().Row(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Row number of the first row holding text, 0 when none.
  int FindRow(const std::string& text) const {
    // Rows count from 1, which leaves 0 free to mean not found.
    for (int r = 1; r <= 25; ++r)
      if (term().Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
};

TEST(Installer, BothToolsFoundThenTheDirectoryIsOffered) {
  Install in;
  in.Start({});
  // The arguments are column 1, row 10.
  ASSERT_TRUE(
      in.term().WaitForText(1, 10, "HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
      << in.term().Dump();
  EXPECT_EQ(in.Row(1), "Brackenday Release 5.00 --------- INSTALLATION PROGRAM");
  for (int r : {2, 3, 4, 5, 7, 9}) EXPECT_EQ(in.Row(r), "") << "row " << r;
  EXPECT_EQ(in.Row(6), "Found pkzip.exe in C:\\TOOLS");
  EXPECT_EQ(in.Row(8), "Found pkunzip.exe in C:\\TOOLS");
  // The explanation comes only after the tool check's wait.
  EXPECT_EQ(in.FindRow("This program creates"), 0);
  in.term().Press(Key::Enter);
  ASSERT_TRUE(in.term().WaitForText(1, 18, "HIT RETURN TO CONTINUE...")) << in.term().Dump();
  EXPECT_EQ(in.Row(1), "This program creates the batch file that you will need");
  EXPECT_EQ(in.Row(4), "included in the \"path\" statement in your autoexec.bat file");
  EXPECT_EQ(in.Row(7), "");
}

TEST(Installer, MissingToolEndsWithTheFourLinesAndWritesNothing) {
  struct Case {
    const char* missing;
    // The row belongs to the tool and not to the result: pkzip.exe is reported on row 6 and
    // pkunzip.exe on row 8, found or not. Both are reported even when the first is missing.
    int foundRow;
    const char* foundLine;
    int missingRow;
    const char* missingLine;
  };
  const Case cases[] = {
      {"PKUNZIP.EXE", 6, "Found pkzip.exe in C:\\TOOLS", 8,
       "Could not find pkunzip.exe in C:\\TOOLS !!"},
      {"PKZIP.EXE", 8, "Found pkunzip.exe in C:\\TOOLS", 6,
       "Could not find pkzip.exe in C:\\TOOLS !!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Install in;
    fs::remove(in.Host() + "/" + c.missing);
    in.Start({});
    // No key is pressed here: with a tool missing the installer ends by itself, and still with
    // exit code 0.
    EXPECT_EQ(in.term().WaitExit(), 0);
    EXPECT_EQ(in.Row(c.foundRow), c.foundLine) << in.term().Dump();
    EXPECT_EQ(in.Row(c.missingRow), c.missingLine);
    EXPECT_EQ(in.Row(9), "");
    EXPECT_EQ(in.Row(10), "Brackenday, PKZIP.EXE and PKUNZIP.EXE all need to be in");
    EXPECT_EQ(in.Row(11), "the same directory to function correctly. Copy them into");
    EXPECT_EQ(in.Row(12), "the same directory, change to that directory and try");
    EXPECT_EQ(in.Row(13), "running BKDINST again...");
    EXPECT_FALSE(in.drive.Exists("TOOLS/path.cfg"));
    EXPECT_FALSE(in.drive.Exists("TOOLS/zip.bat"));
  }
}

TEST(Installer, NoPathWithAndWithoutAutoexec) {
  for (bool autoexec : {true, false}) {
    SCOPED_TRACE(autoexec ? "with autoexec.bat" : "without autoexec.bat");
    Install in;
    if (autoexec) in.drive.MakeFile("AUTOEXEC.BAT", "rem\r\n");
    in.Start({});
    in.PassFirstTwoWaits();
    EXPECT_EQ(in.Row(1), "You current path specification is.....");
    EXPECT_EQ(in.Row(2), "");
    EXPECT_EQ(in.Row(3), "No Path");
    EXPECT_EQ(in.Row(4), "");
    // Screen text is compared character for character, so the wording here has to follow exactly
    // what the program prints.
    EXPECT_EQ(in.Row(5), "C:\\TOOLS is the directory you where you have placed Brackenday");
    EXPECT_EQ(in.Row(6), "You have no path specified");
    EXPECT_EQ(in.Row(7), "");
    if (autoexec) {
      EXPECT_EQ(in.Row(8), "You may wish to add the line....");
      EXPECT_EQ(in.Row(10), "Path=C:\\TOOLS");
      EXPECT_EQ(in.Row(12), "to your autoexec.bat file so that you can");
      EXPECT_EQ(in.Row(13), "run Brackenday from anywhere on the drive");
    } else {
      EXPECT_EQ(in.Row(8), "Could not find \\autoexec.bat in Your Root Directory !!");
      EXPECT_EQ(in.Row(9), "You may wish to create an autoexec.bat file");
      EXPECT_EQ(in.Row(10), "in your root directory.  Consult you DOS");
      EXPECT_EQ(in.Row(11), "USER\"s Manual for details on how to do this.");
      // Without autoexec.bat the longer advice moves the closing lines down by five rows: the Path
      // line from 10 to 15, the last line from 13 to 18.
      EXPECT_EQ(in.Row(15), "Path=C:\\TOOLS");
      EXPECT_EQ(in.Row(18), "run Brackenday from anywhere on the drive");
    }
  }
}

TEST(Installer, DirectoryMissingFromThePathBlinksWhereItMustBeAdded) {
  Install in;
  in.drive.MakeDir("DOS");
  in.Start({"DOS"});
  in.PassFirstTwoWaits();
  EXPECT_EQ(in.Row(3), "PATH=C:\\DOS") << in.term().Dump();
  EXPECT_EQ(in.Row(6), "C:\\TOOLS is not included in your specified path");
  EXPECT_EQ(in.Row(7), "");
  EXPECT_EQ(in.Row(8), "PATH=C:\\DOS;C:\\TOOLS");
  // "PATH=C:\DOS" fills columns 1 to 11. The added ";C:\TOOLS" is nine characters, columns 12 to
  // 20, so the semicolon blinks too.
  for (int c = 1; c <= 11; ++c) EXPECT_FALSE(in.term().At(c, 8).blink) << "column " << c;
  for (int c = 12; c <= 20; ++c) {
    EXPECT_TRUE(in.term().At(c, 8).blink) << "column " << c;
    EXPECT_EQ(in.term().At(c, 8).fg, 15) << "column " << c;
  }
  EXPECT_EQ(in.Row(10), "the flashing part above needs to be added to the path");
  EXPECT_EQ(in.Row(11), "specifier in your autoexec.bat batch file");
  // Blinking must be switched off again before the explanation is printed.
  EXPECT_FALSE(in.term().At(1, 10).blink);
}

TEST(Installer, DirectoryAlreadyOnThePath) {
  Install in;
  in.drive.MakeDir("DOS");
  in.Start({"DOS", "TOOLS"});
  in.PassFirstTwoWaits();
  EXPECT_EQ(in.Row(3), "PATH=C:\\DOS;C:\\TOOLS") << in.term().Dump();
  EXPECT_EQ(in.Row(6), "");
  EXPECT_EQ(in.Row(7), "C:\\TOOLS is already included in your specified path");
  EXPECT_EQ(in.Row(8), "so we will continue to create ZIP.BAT in.....C:\\TOOLS");
}

// path.cfg left by an earlier run is read when the interpreter cannot run,
// which lets these cases give the report text exactly.
TEST(Installer, ReportIsSearchedAsAPlainExactSubstring) {
  struct Case {
    const char* dir;
    const char* report;
    bool included;
  };
  const Case cases[] = {
      {"TOOL", "PATH=C:\\DOS;C:\\TOOLS", true},    // a prefix of another entry counts
      {"TOOLS", "PATH=c:\\dos;c:\\tools", false},  // case matters
      {"", "PATH=C:\\DOS", true},                  // a root is found anywhere
      {"TOOLS", "", false},                        // an empty report is not "No Path"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " in '" + c.report + "'");
    Install in;
    in.dir = c.dir;
    // For the root the prefix stays empty, so the files land directly in the drive's top
    // directory. The tools are made again here because the constructor put its own in TOOLS before
    // dir was changed.
    std::string prefix = in.dir.empty() ? "" : in.dir + "/";
    if (!in.dir.empty()) in.drive.MakeDir(in.dir);
    in.drive.MakeFile(prefix + "PKZIP.EXE", "x");
    in.drive.MakeFile(prefix + "PKUNZIP.EXE", "x");
    in.drive.MakeFile(prefix + "path.cfg", std::string(c.report) + "\r\n");
    // COMSPEC names a file that does not exist, so the interpreter cannot run and the path.cfg
    // written above is the one that gets read.
    in.Start({}, {"COMSPEC=C:\\NOWHERE\\COMMAND.COM"});
    in.PassFirstTwoWaits();
    // This message takes row 3 and pushes the whole report down one row compared with the tests
    // above: the path from 3 to 4, "already included" from 7 to 8, "not included" from 6 to 7.
    EXPECT_EQ(in.Row(3), "Could not execute COMMAND.COM") << in.term().Dump();
    EXPECT_EQ(in.Row(4), c.report);
    std::string dos = in.Dos();
    if (c.included) {
      EXPECT_EQ(in.Row(8), dos + " is already included in your specified path");
    } else {
      EXPECT_EQ(in.Row(7), dos + " is not included in your specified path");
      EXPECT_EQ(in.Row(9), std::string(c.report) + ";" + dos);
      // Column of the added semicolon, counting from 1. "PATH=c:\dos;c:\tools" has 20 characters,
      // so blinking starts at column 21; an empty report gives column 1, which has no column
      // before it to check.
      int first = static_cast<int>(std::string(c.report).size()) + 1;
      EXPECT_TRUE(in.term().At(first, 9).blink);
      if (first > 1) {
        EXPECT_FALSE(in.term().At(first - 1, 9).blink);
      }
    }
  }
}

TEST(Installer, WritesZipBatAndReplacesItOnASecondRun) {
  Install in;
  // Much longer than the 36 bytes of the new batch file, so any old text left behind would make
  // the comparison below fail.
  in.drive.MakeFile("TOOLS/zip.bat", std::string(500, 'x'));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    in.Start({"TOOLS"});
    // Taken after Start, which destroys the previous terminal; a reference from before it would
    // dangle.
    Terminal& t = in.term();
    in.PassFirstTwoWaits();
    t.Press(Key::Enter);
    EXPECT_EQ(t.WaitExit(), 0);
    EXPECT_EQ(in.Row(1), "ZIP.BAT created in C:\\TOOLS") << t.Dump();
    EXPECT_EQ(in.Row(2), "");
    EXPECT_EQ(in.Row(3), "type...");
    EXPECT_EQ(in.Row(5), "ZIP   [return]");
    EXPECT_EQ(in.Row(7), "to run Brackenday..... Installation complete");
    EXPECT_EQ(in.drive.ReadFile("TOOLS/zip.bat"),
              "@echo off\r\ncls\r\ncd C:\\TOOLS\r\nbkd\r\n\r\n");
    EXPECT_TRUE(in.drive.Exists("TOOLS/path.cfg"));
  }
}

TEST(Installer, NoInterpreterAndNoCaptureStopsWithTheRunTimeError) {
  Install in;
  // As above, but with no path.cfg in place there is nothing to fall back on. PassFirstTwoWaits
  // cannot be used, since its third prompt does not appear.
  in.Start({}, {"COMSPEC=C:\\NOWHERE\\COMMAND.COM"});
  ASSERT_TRUE(in.term().WaitForAnywhere("HIT RETURN to continue installing")) << in.term().Dump();
  in.term().Press(Key::Enter);
  ASSERT_TRUE(in.term().WaitForAnywhere("HIT RETURN TO CONTINUE...")) << in.term().Dump();
  in.term().Press(Key::Enter);
  EXPECT_EQ(in.term().WaitExit(), 2);
  EXPECT_EQ(in.Row(3), "Could not execute COMMAND.COM") << in.term().Dump();
  EXPECT_NE(in.FindRow("Runtime error 2 at "), 0);
  EXPECT_FALSE(in.drive.Exists("TOOLS/zip.bat"));
}

TEST(Installer, ZipBatStartsTheFrontEndInTheInstallationDirectory) {
  Install in;
  for (const char* prog : {"bkd", "PKZIP.EXE", "PKUNZIP.EXE", "COMMAND.COM"})
    fs::copy_file(harness::DistDir() + "/" + prog, in.Host() + "/" + prog,
                  fs::copy_options::overwrite_existing);
  in.Start({"TOOLS"});
  in.PassFirstTwoWaits();
  in.term().Press(Key::Enter);
  ASSERT_EQ(in.term().WaitExit(), 0);

  // Starting in another directory shows that zip is found through PATH and that the batch file's
  // cd takes effect.
  in.drive.MakeDir("WORK");
  Terminal shell;
  shell.Start(in.Host() + "/COMMAND.COM", {"/C", "zip"},
              {in.drive.DrivesEnv('C'), "PATH=" + in.Host()}, in.drive.Path() + "/WORK");
  ASSERT_TRUE(shell.WaitForAnywhere("Current action is")) << shell.Dump();
  // canonical resolves symbolic links in the temporary path, so that it can be compared with the
  // working directory of the running process.
  EXPECT_EQ(harness::CwdOfProcess(in.Host() + "/bkd"), fs::canonical(in.Host()).string());
  shell.Press(Key::Esc);
  EXPECT_EQ(shell.WaitExit(), 0);
}

}  // namespace
