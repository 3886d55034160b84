// The installed Brackenday: cmake --install into a temporary prefix, the
// launcher bkd started from another directory runs a whole ZIP job, the
// manual pages render without warnings, and the Debian package holds the
// same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"

namespace {

namespace fs = std::filesystem;
using harness::Key;
using harness::RunCommand;
using harness::TempDrive;

constexpr const char* Programs[] = {"bkd", "bkdinst", "PKZIP.EXE", "PKUNZIP.EXE", "COMMAND.COM"};
constexpr const char* ManPages[] = {"bkd.1", "bkdinst.1", "PKZIP.EXE.1", "PKUNZIP.EXE.1",
                                    "COMMAND.COM.1"};

// Installs this build into prefix; the output of cmake on failure.
std::string Install(const std::string& prefix) {
  std::string out;
  int rc =
      RunCommand({BKD_CMAKE_COMMAND, "--install", BKD_BINARY_DIR, "--prefix", prefix}, "/", &out);
  return rc == 0 ? "" : out;
}

bool IsExecutable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// Makes an installed tree read-only for the length of a test, as a
// system-wide install is to its users.
struct ReadOnlyTree {
  explicit ReadOnlyTree(const std::string& path) : path_(path) {
    RunCommand({"chmod", "-R", "a-w", path_}, "/");
  }
  ~ReadOnlyTree() { RunCommand({"chmod", "-R", "u+w", path_}, "/"); }
  std::string path_;
};

TEST(Install, LaysOutTheProgramsTogetherWithLauncherAndPages) {
  TempDrive prefix;
  ASSERT_EQ(Install(prefix.Path()), "");
  for (const char* p : Programs)
    EXPECT_TRUE(IsExecutable(prefix.Path() + "/libexec/brackenday/" + p)) << p;
  EXPECT_TRUE(IsExecutable(prefix.Path() + "/bin/bkd"));
  for (const char* m : ManPages)
    EXPECT_TRUE(prefix.Exists(std::string("share/man/man1/") + m + ".gz")) << m;
  EXPECT_TRUE(prefix.Exists("share/doc/brackenday/copyright"));
  EXPECT_TRUE(prefix.Exists("share/doc/brackenday/changelog.gz"));
  // man finds each page by its program's name under the prefix.
  if (access("/usr/bin/man", X_OK) != 0) return;
  for (const char* p : Programs) {
    std::string out;
    EXPECT_EQ(RunCommand({"man", "-M", prefix.Path() + "/share/man", p}, "/", &out,
                         {"MANPAGER=cat", "MANWIDTH=80"}),
              0)
        << p << out;
    EXPECT_NE(out.find("NAME"), std::string::npos) << p << out;
  }
}

// One start of the installed command: the drive map, if the user gives one,
// where the shell stands, and what bkd then shows.
struct LauncherCase {
  const char* title;
  const char* drives;        // BKD_DRIVES, <drive> for the drive's root ("" unset)
  const char* cwd;           // the shell's directory below the drive root ("/": the host's)
  const char* data;          // the directory of the files, below the drive root
  const char* defaultShown;  // the default archive the prompt offers
  char homeDrive;            // the drive that holds ~/Brackenday
  const char* homeDir;       // ~/Brackenday below that drive's root ("" the root itself)
};

// From the start screen: the drive, then the directory (one below the root,
// or the root itself), to its file screen.
void ToDirectory(job_scenario::Session& s, char drive, const std::string& dir) {
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Type(std::string(1, drive));
  const std::string shown = std::string("DIR = ") + drive + ":\\" + dir;
  // A root without directories goes straight to its files.
  ASSERT_TRUE(s.term.WaitFor([&] {
    return s.term.Text(1, 4, 14) == "ROOT DIRECTORY" ||
           (dir.empty() && s.term.Text(1, 3, static_cast<int>(shown.size())) == shown);
  })) << s.term.Dump();
  if (s.term.Text(1, 4, 14) != "ROOT DIRECTORY") return;
  if (!dir.empty()) {
    int row = 0;
    s.term.WaitFor([&] {
      for (int r = 5; r <= 19 && row == 0; ++r)
        if (s.term.Text(1, r, static_cast<int>(dir.size()) + 2) == "\\" + dir + " ") row = r;
      return row != 0;
    });
    ASSERT_NE(row, 0) << "no line for " << dir << "\n" << s.term.Dump();
    s.term.Press(Key::Down, row - 4);
  }
  s.term.Type("G");
  ASSERT_TRUE(s.term.WaitForText(1, 3, shown)) << s.term.Dump();
}

// The installed command bkd, started from two directories, with and without
// the user's own drive map: a ZIP job's default archive lands in
// ~/Brackenday, which the Path Function lists and whose file list shows
// the archive; Shell to DOS runs PKZIP by name; the installed tree is
// never written. With a map that holds no drive for ~/Brackenday, the
// command adds one.
TEST(Install, LauncherPutsTheArchiveWhereThePathFunctionFindsIt) {
  TempDrive prefix;
  ASSERT_EQ(Install(prefix.Path()), "");
  ReadOnlyTree readOnly(prefix.Path());
  const LauncherCase cases[] = {
      {"no map, from a directory of the home", "", "ann/elsewhere", "ann/DATA",
       "C:\\Brackenday\\NONAME.ZIP", 'C', "Brackenday"},
      {"the user's map of ~/work alone, from /", "C=<drive>/ann/work", "/", "ann/work/DATA",
       "D:\\NONAME.ZIP", 'D', ""},
      {"the user's map of the home, from the files' directory", "C=<drive>/ann,D=/", "ann/DATA",
       "ann/DATA", "C:\\Brackenday\\NONAME.ZIP", 'C', "Brackenday"},
  };
  for (const LauncherCase& c : cases) {
    SCOPED_TRACE(c.title);
    job_scenario::Session s("");
    const std::string home = s.drive.Path() + "/ann";
    const std::string data = c.data;
    s.drive.MakeFile(data + "/ALPHA.TXT", "alpha text alpha text\n");
    s.drive.MakeFile(data + "/BETA.DOC", std::string(3000, 'b'));
    s.drive.MakeDir("ann/elsewhere");
    std::string drives = c.drives;
    if (drives.find("<drive>") != std::string::npos)
      drives.replace(drives.find("<drive>"), 7, s.drive.Path());
    std::string cwd = c.cwd[0] == '/' ? "/" : s.drive.Path() + "/" + c.cwd;
    s.term.Start(prefix.Path() + "/bin/bkd", {},
                 {drives.empty() ? "BKD_DRIVES" : "BKD_DRIVES=" + drives, "HOME=" + home}, cwd);
    ASSERT_NO_FATAL_FAILURE(ToDirectory(s, 'C', "DATA"));
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2}));
    s.Begin();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor(std::string("Default = [") + c.defaultShown + "] :")) << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();

    // Shell to DOS finds PKZIP by name, on the PATH it was given.
    s.term.Type("7");
    ASSERT_TRUE(s.WaitFor("Enter DOS command [return = quit Shell]: ")) << s.term.Dump();
    s.term.Type(std::string("pkzip -v ") + c.defaultShown + "\r");
    ASSERT_TRUE(s.WaitFor("BETA.DOC", 30000)) << s.term.Dump();
    // The prompt again: PKZIP has ended, so Enter reaches the shell.
    ASSERT_TRUE(s.WaitForRowsBeginning("Enter DOS command [return = quit Shell]: ", 2, 30000))
        << s.term.Dump();
    EXPECT_EQ(s.RowOf("Bad command or file name"), 0) << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
    s.LeaveMenu();

    // The Path Function lists ~/Brackenday, and its file list the archive.
    s.term.Type("Q");
    ASSERT_NO_FATAL_FAILURE(ToDirectory(s, c.homeDrive, c.homeDir));
    EXPECT_TRUE(s.term.WaitFor([&] { return s.RowOf("NONAME.ZIP") != 0; })) << s.term.Dump();
    s.term.Press(Key::Esc);
    ASSERT_TRUE(s.term.WaitForAnywhere("Exit Brackenday ??")) << s.term.Dump();
    s.term.Type("Y");
    EXPECT_EQ(s.term.WaitExit(), 0);

    const std::string archive = home + "/Brackenday/NONAME.ZIP";
    EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
    EXPECT_EQ(job_scenario::ArchiveMembers(archive),
              (std::vector<std::string>{"ALPHA.TXT", "BETA.DOC"}));
    for (const char* p : Programs) EXPECT_TRUE(fs::is_symlink(home + "/Brackenday/" + p)) << p;
  }
}

// A program of the user's own in ~/Brackenday is kept, and an option goes to
// the front end without making the directory. A home that no drive can be
// added for (its path holds a comma) gets the exact map to use.
TEST(Install, LauncherKeepsUsersOwnFilesAndSaysWhatToMap) {
  TempDrive prefix, user;
  ASSERT_EQ(Install(prefix.Path()), "");
  std::string out;
  EXPECT_EQ(
      RunCommand({prefix.Path() + "/bin/bkd", "--version"}, "/", &out, {"HOME=" + user.Path()}), 0);
  EXPECT_EQ(out.rfind("bkd (Brackenday) ", 0), 0u) << out;
  EXPECT_FALSE(user.Exists("Brackenday"));
  user.MakeFile("Brackenday/PKZIP.EXE", "#!/bin/sh\necho mine\n");
  // Standard input is no terminal: the front end refuses, after the links.
  RunCommand({prefix.Path() + "/bin/bkd"}, "/", &out, {"HOME=" + user.Path()});
  EXPECT_EQ(user.ReadFile("Brackenday/PKZIP.EXE"), "#!/bin/sh\necho mine\n");
  EXPECT_TRUE(fs::is_symlink(user.Path() + "/Brackenday/PKUNZIP.EXE"));
  EXPECT_FALSE(user.Exists(".local"));

  user.MakeDir("a,b");
  EXPECT_EQ(RunCommand({prefix.Path() + "/bin/bkd"}, "/", &out,
                       {"HOME=" + user.Path() + "/a,b", "BKD_DRIVES=C=/nowhere"}),
            1);
  EXPECT_NE(out.find("bkd: " + user.Path() +
                     "/a,b/Brackenday lies on no drive of "
                     "BKD_DRIVES=C=/nowhere and none can be added;"),
            std::string::npos)
      << out;
}

// Every manual page renders without a warning.
TEST(Install, ManualPagesRenderWithoutWarnings) {
  for (const char* m : ManPages) {
    std::string page = std::string(BKD_SOURCE_DIR) + "/docs/man/" + m;
    std::string out;
    EXPECT_EQ(RunCommand({"groff", "-ww", "-man", "-z", page}, "/", &out), 0) << m;
    EXPECT_EQ(out, "") << m;
    if (access("/usr/bin/man", X_OK) == 0) {
      EXPECT_EQ(RunCommand({"man", "--warnings", "-l", page}, "/", &out,
                           {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"}),
                0)
          << m;
      EXPECT_EQ(out.find("warning"), std::string::npos) << m << "\n" << out;
      EXPECT_GT(out.size(), 500u) << m;
    }
  }
}

// The package maintainer as the build was configured (BKD_DEB_MAINTAINER).
std::string ConfiguredMaintainer() {
  std::ifstream cache(std::string(BKD_BINARY_DIR) + "/CMakeCache.txt");
  std::string line;
  const std::string key = "BKD_DEB_MAINTAINER:STRING=";
  while (std::getline(cache, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

// cpack -G DEB builds a package as Debian has it: the programs, the launcher,
// compressed manual pages, the copyright file and a changelog in their
// places, the maintainer from the build's setting, its Debian dependencies
// named, and nothing lintian calls an error or a warning.
TEST(Install, DebianPackageIsWhatDebianExpects) {
  if (access("/usr/bin/dpkg-deb", X_OK) != 0) GTEST_SKIP() << "dpkg-deb is not installed";
  TempDrive out;
  std::string log;
  ASSERT_EQ(RunCommand({BKD_CPACK_COMMAND, "-G", "DEB", "-B", out.Path(), "--config",
                        std::string(BKD_BINARY_DIR) + "/CPackConfig.cmake"},
                       out.Path(), &log),
            0)
      << log;
  std::string deb;
  for (const auto& e : fs::directory_iterator(out.Path()))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_NE(deb, "") << log;
  std::string contents;
  ASSERT_EQ(RunCommand({"dpkg-deb", "-c", deb}, "/", &contents), 0) << contents;
  auto holds = [&](const std::string& path) {
    return contents.find(" ./" + path + "\n") != std::string::npos;
  };
  for (const char* p : Programs)
    EXPECT_TRUE(holds(std::string("usr/libexec/brackenday/") + p)) << p << contents;
  EXPECT_TRUE(holds("usr/bin/bkd")) << contents;
  for (const char* m : ManPages)
    EXPECT_TRUE(holds(std::string("usr/share/man/man1/") + m + ".gz")) << m << contents;
  EXPECT_TRUE(holds("usr/share/doc/brackenday/copyright")) << contents;
  EXPECT_TRUE(holds("usr/share/doc/brackenday/changelog.gz")) << contents;
  std::string field;
  ASSERT_EQ(RunCommand({"dpkg-deb", "-f", deb, "Maintainer"}, "/", &field), 0);
  EXPECT_NE(ConfiguredMaintainer(), "");
  EXPECT_EQ(field, ConfiguredMaintainer() + "\n");
  ASSERT_EQ(RunCommand({"dpkg-deb", "-f", deb, "Depends"}, "/", &field), 0);
  for (const char* lib : {"libncursesw6", "libvterm0", "libzip4", "libdeflate0", "zlib1g"})
    EXPECT_NE(field.find(lib), std::string::npos) << lib << ": " << field;

  if (access("/usr/bin/lintian", X_OK) != 0) GTEST_SKIP() << "lintian is not installed";
  std::string report;
  RunCommand({"lintian", "--fail-on", "error,warning", deb}, "/", &report);
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line))
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
}

}  // namespace
