// The installed Brackenday: cmake --install into a temporary prefix, the
// launcher bkd started from another directory runs a whole ZIP job, the
// manual pages render without warnings, and the Debian package holds the
// same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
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
    EXPECT_TRUE(prefix.Exists(std::string("share/man/man1/") + m)) << m;
  EXPECT_TRUE(prefix.Exists("share/doc/brackenday/LICENSE"));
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

// The installed launcher, started from a directory that is not the tools'
// own, runs a ZIP job to its end; the default archive lands in the user's
// directory of links, and the installed tree is never written.
TEST(Install, LauncherRunsZipJobFromAnyDirectory) {
  TempDrive prefix;
  ASSERT_EQ(Install(prefix.Path()), "");
  ReadOnlyTree readOnly(prefix.Path());

  job_scenario::Session s("");
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha text alpha text\n");
  s.drive.MakeFile("DATA/BETA.DOC", std::string(3000, 'b'));
  s.drive.MakeDir("ann/elsewhere");
  std::string home = s.drive.Path() + "/ann";
  s.term.Start(prefix.Path() + "/bin/bkd", {},
               {s.drive.DrivesEnv('C'), "HOME=" + home, "XDG_DATA_HOME"}, home + "/elsewhere");
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1, 2}));
  s.OpenZipMenu();
  s.ChooseZipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\ann\\.local\\share\\brackenday\\NONAME.ZIP] :"))
      << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForZipMenu()) << s.term.Dump();
  s.LeaveMenu();
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.term.WaitForAnywhere("Exit Brackenday ??")) << s.term.Dump();
  s.term.Type("Y");
  EXPECT_EQ(s.term.WaitExit(), 0);

  std::string archive = home + "/.local/share/brackenday/NONAME.ZIP";
  EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
  EXPECT_EQ(job_scenario::ArchiveMembers(archive),
            (std::vector<std::string>{"ALPHA.TXT", "BETA.DOC"}));
  for (const char* p : Programs)
    EXPECT_TRUE(fs::is_symlink(home + "/.local/share/brackenday/" + p)) << p;
}

// XDG_DATA_HOME moves the directory; a program of the user's own there is
// kept, and an option goes to the front end without making the directory.
TEST(Install, LauncherKeepsUsersOwnFilesAndHonoursXdgDataHome) {
  TempDrive prefix, user;
  ASSERT_EQ(Install(prefix.Path()), "");
  user.MakeFile("data/brackenday/PKZIP.EXE", "#!/bin/sh\necho mine\n");
  std::string out;
  EXPECT_EQ(RunCommand({prefix.Path() + "/bin/bkd", "--version"}, "/", &out,
                       {"HOME=" + user.Path(), "XDG_DATA_HOME=" + user.Path() + "/data"}),
            0);
  EXPECT_EQ(out.rfind("bkd (Brackenday) ", 0), 0u) << out;
  // Standard input is no terminal: the front end refuses, after the links.
  RunCommand({prefix.Path() + "/bin/bkd"}, "/", &out,
             {"HOME=" + user.Path(), "XDG_DATA_HOME=" + user.Path() + "/data"});
  EXPECT_EQ(user.ReadFile("data/brackenday/PKZIP.EXE"), "#!/bin/sh\necho mine\n");
  EXPECT_TRUE(fs::is_symlink(user.Path() + "/data/brackenday/PKUNZIP.EXE"));
  EXPECT_FALSE(user.Exists(".local"));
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

// cpack -G DEB builds a package that holds the programs, the launcher and
// the pages, and names its Debian dependencies.
TEST(Install, DebianPackageHoldsProgramsAndPages) {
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
  for (const char* p : Programs)
    EXPECT_NE(contents.find(std::string("./usr/libexec/brackenday/") + p), std::string::npos)
        << p << contents;
  EXPECT_NE(contents.find("./usr/bin/bkd"), std::string::npos) << contents;
  for (const char* m : ManPages)
    EXPECT_NE(contents.find(std::string("./usr/share/man/man1/") + m), std::string::npos)
        << m << contents;
  std::string depends;
  ASSERT_EQ(RunCommand({"dpkg-deb", "-f", deb, "Depends"}, "/", &depends), 0);
  for (const char* lib : {"libncursesw6", "libvterm0", "libzip4", "libdeflate0", "zlib1g"})
    EXPECT_NE(depends.find(lib), std::string::npos) << lib << ": " << depends;
}

}  // namespace
