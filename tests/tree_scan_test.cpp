// The tree scan on fixture drives: which directories it collects, in which
// order, what it leaves in its working lists, how many directories it opens,
// and what it does with a tree larger than the list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "state/shared_state.h"
#include "tests/harness/harness.h"
#include "tree/tree.h"

namespace {

// Runs the scan as a pass of the main cycle does it: C: mapped onto the
// drive, started in start (a directory of the drive), the counters reset by
// the start screen.
std::vector<std::string> Scan(const harness::TempDrive& drive, const std::string& start = "") {
  char old[PATH_MAX];
  EXPECT_NE(getcwd(old, sizeof old), nullptr);
  setenv("BKD_DRIVES", ("C=" + drive.Path()).c_str(), 1);
  EXPECT_EQ(chdir((drive.Path() + "/" + start).c_str()), 0);
  const char* message = nullptr;
  EXPECT_TRUE(DosStart(&message)) << (message ? message : "");
  SharedState.WorkDir = "";
  SharedState.DirCount = 1;
  ResetScanCounters();
  ScanDirectoryTree();
  std::vector<std::string> paths;
  for (int slot = 1; slot <= TreeScan.Length; ++slot)
    paths.push_back(SharedState.DirPaths[slot].CStr());
  EXPECT_EQ(chdir(old), 0);
  unsetenv("BKD_DRIVES");
  return paths;
}

using Paths = std::vector<std::string>;

// The example tree: DOS, UTIL and GAMES with their subdirectories, DEEP on
// the fourth level, COMMAND.COM in the root.
void MakeExampleTree(const harness::TempDrive& d) {
  for (const char* dir :
       {"DOS", "UTIL/A/X", "UTIL/A/Y", "UTIL/B/Z/DEEP", "UTIL/C", "GAMES/G1", "GAMES/G2/G2A"})
    d.MakeDir(dir);
  d.MakeFile("COMMAND.COM", "x");
}

const Paths ExampleTree = {"DOS",        "GAMES",   "GAMES\\G1",  "GAMES\\G2",  "GAMES\\G2\\G2A",
                           "UTIL",       "UTIL\\A", "UTIL\\A\\X", "UTIL\\A\\Y", "UTIL\\B",
                           "UTIL\\B\\Z", "UTIL\\C"};

TEST(TreeScan, ExampleTreeInTreeOrderThreeLevelsDeep) {
  harness::TempDrive d;
  MakeExampleTree(d);
  EXPECT_EQ(Scan(d), ExampleTree);
  EXPECT_FALSE(TreeScan.ListCut);
  // The working lists: first-level names from FileTags slot 2, a blank in
  // slot 1; the second-level paths in FileNames.
  EXPECT_EQ(SharedState.FileTags[1], " ");
  EXPECT_EQ(SharedState.FileTags[2], "DOS");
  EXPECT_EQ(SharedState.FileTags[3], "GAMES");
  EXPECT_EQ(SharedState.FileTags[4], "UTIL");
  ASSERT_EQ(TreeScan.SecondLevelCount, 5);
  const char* second[] = {"GAMES\\G1", "GAMES\\G2", "UTIL\\A", "UTIL\\B", "UTIL\\C"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SharedState.FileNames[i + 1], second[i]);
  // The root, three first-level and five second-level directories, each
  // listed once; no third-level directory is opened.
  EXPECT_EQ(TreeScan.DirectoriesListed, 1 + 3 + 5);
}

TEST(TreeScan, StartedInASubdirectoryStillScansFromTheRoot) {
  harness::TempDrive d;
  MakeExampleTree(d);
  EXPECT_EQ(Scan(d, "UTIL/A"), ExampleTree);
}

// Fixture trees and the list each must give.
struct TreeCase {
  const char* what;
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  std::vector<std::string> readOnly;  // directories without write permission
  Paths expected;
};

const TreeCase TreeCases[] = {
    {"a directory with an extension is never listed, nor anything below it",
     {"TOOLS.OLD/SUB/DEEP", "UTIL/OLD.DIR/X", "UTIL/A/X.Y", "UTIL/A/Z"},
     {},
     {},
     {"UTIL", "UTIL\\A", "UTIL\\A\\Z"}},
    {"a read-only directory is left out on the first two levels and ends a third-level listing",
     {"RO/SUB", "UTIL/RO2/SUB", "UTIL/A/AA", "UTIL/A/BB", "UTIL/A/CC"},
     {},
     {"RO", "UTIL/RO2", "UTIL/A/BB"},
     {"UTIL", "UTIL\\A", "UTIL\\A\\AA"}},
    {"an extensionless file ends a third-level listing",
     {"UTIL/A/X", "UTIL/A/Y"},
     {"UTIL/A/XNOTE"},  // sorts between X and Y
     {},
     {"UTIL", "UTIL\\A", "UTIL\\A\\X"}},
    {"files without an extension on the first two levels are passed over",
     {"B/C/D", "B/E"},
     {"A", "B/CC", "B/D0"},
     {},
     {"B", "B\\C", "B\\C\\D", "B\\E"}},
    {"subdirectories of the same name below two parents are each listed once",
     {"GAMES/G2/SRC", "UTIL/B/SRC"},
     {},
     {},
     {"GAMES", "GAMES\\G2", "GAMES\\G2\\SRC", "UTIL", "UTIL\\B", "UTIL\\B\\SRC"}},
    {"a root holding only files gives nothing", {}, {"A", "B.TXT"}, {}, {}},
    {"hidden directories are not listed; host names keep their case",
     {".git/objects", "docs/api/html", "src/.cache"},
     {},
     {},
     {"docs", "docs\\api", "docs\\api\\html", "src"}},
};

TEST(TreeScan, FixtureTrees) {
  for (const TreeCase& c : TreeCases) {
    harness::TempDrive d;
    for (const std::string& dir : c.dirs) d.MakeDir(dir);
    for (const std::string& file : c.files) d.MakeFile(file, "x");
    for (const std::string& dir : c.readOnly) chmod((d.Path() + "/" + dir).c_str(), 0555);
    EXPECT_EQ(Scan(d), c.expected) << c.what;
    EXPECT_FALSE(TreeScan.ListCut) << c.what;
    for (const std::string& dir : c.readOnly) chmod((d.Path() + "/" + dir).c_str(), 0755);
  }
}

// Names that sort in the order they are numbered.
std::string Numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d", prefix, n);
  return buf;
}

TEST(TreeScan, MoreFirstLevelDirectoriesThanTheListHolds) {
  harness::TempDrive d;
  for (int i = 1; i <= 250; ++i) d.MakeDir(Numbered("D", i));
  Paths got = Scan(d);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(MaxTreeDirectories));
  for (int i = 1; i <= MaxTreeDirectories; ++i) EXPECT_EQ(got[i - 1], Numbered("D", i));
  EXPECT_TRUE(TreeScan.ListCut);
  EXPECT_EQ(SharedState.DirCount, MaxTreeDirectories + 1);
}

TEST(TreeScan, AFullListKeepsTheFirstDirectoriesOfTheWholeTree) {
  // A holds S1 to S5, each holding T001 to T050; B follows A. The whole tree
  // in tree order has 258 directories; the list keeps its first 198.
  harness::TempDrive d;
  Paths whole;
  whole.push_back("A");
  for (int s = 1; s <= 5; ++s) {
    std::string sub = "S" + std::to_string(s);
    whole.push_back("A\\" + sub);
    for (int t = 1; t <= 50; ++t) {
      d.MakeDir("A/" + sub + "/" + Numbered("T", t));
      whole.push_back("A\\" + sub + "\\" + Numbered("T", t));
    }
  }
  d.MakeDir("B/C");
  whole.push_back("B");
  whole.push_back("B\\C");
  Paths got = Scan(d);
  Paths first(whole.begin(), whole.begin() + MaxTreeDirectories);
  EXPECT_EQ(got, first);
  EXPECT_TRUE(TreeScan.ListCut);
}

TEST(TreeScan, ExactlyAFullListIsNotCut) {
  harness::TempDrive d;
  for (int i = 1; i <= MaxTreeDirectories; ++i) d.MakeDir(Numbered("D", i));
  EXPECT_EQ(Scan(d).size(), static_cast<std::size_t>(MaxTreeDirectories));
  EXPECT_FALSE(TreeScan.ListCut);
}

// Runs the scan in a child process as a user the permissions shut out: as
// nobody when the tests run as root (root enters every directory), as
// ourselves otherwise. Returns the collected paths, one a line.
std::string ScanAsUnprivilegedUser(const harness::TempDrive& drive) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string out;
    for (const std::string& path : Scan(drive)) out += path + "\n";
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

TEST(TreeScan, DirectoriesThatCannotBeEnteredAreLeftOutOnEveryLevel) {
  // Going into any of them with G could only fail; a locked third-level
  // directory does not end its parent's listing.
  harness::TempDrive d;
  for (const char* dir :
       {"GAMES", "LOCK1/SUB", "UTIL/A/X", "UTIL/A/LOCK3", "UTIL/A/Y", "UTIL/LOCK2/SUB", "UTIL/Z"})
    d.MakeDir(dir);
  chmod(d.Path().c_str(), 0755);
  for (const char* dir : {"GAMES", "LOCK1", "LOCK1/SUB", "UTIL", "UTIL/A", "UTIL/A/X",
                          "UTIL/A/LOCK3", "UTIL/A/Y", "UTIL/LOCK2", "UTIL/LOCK2/SUB", "UTIL/Z"})
    chmod((d.Path() + "/" + dir).c_str(), 0755);
  // Write permission alone: still a plain directory, but no way in.
  for (const char* dir : {"LOCK1", "UTIL/LOCK2", "UTIL/A/LOCK3"})
    chmod((d.Path() + "/" + dir).c_str(), 0200);
  EXPECT_EQ(ScanAsUnprivilegedUser(d), "GAMES\nUTIL\nUTIL\\A\nUTIL\\A\\X\nUTIL\\A\\Y\nUTIL\\Z\n");
}

TEST(TreeScan, LongHostNamesAreCarriedWhole) {
  harness::TempDrive d;
  std::string a(200, 'a'), b(200, 'b'), c(200, 'c');
  d.MakeDir(a + "/" + b + "/" + c);
  EXPECT_EQ(Scan(d), (Paths{a, a + "\\" + b, a + "\\" + b + "\\" + c}));
}

}  // namespace
