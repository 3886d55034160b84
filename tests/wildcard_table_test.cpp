// One table of wildcard cases run against the three programs that match
// names on real files: the DOS layer's directory search, COMMAND.COM's
// "del" and PKZIP adding files. Each must pick exactly the same files.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The files every case starts from.
const std::vector<std::string> Files = {"A.TXT",      "AB.TXT",    "ABC.TXT", "X.TAR.GZ", "README",
                                        "README.TXT", "readme.md", "NOEXT",   "Q.C",      "a.b.c"};

struct WildcardCase {
  const char* pattern;
  Names picked;
};

const WildcardCase Cases[] = {
    {"A?.TXT", {"A.TXT", "AB.TXT"}},
    {"??.TXT", {"A.TXT", "AB.TXT"}},
    {"?.*", {"A.TXT", "Q.C"}},
    {"READ*", {"README"}},
    {"READ*.*", {"README", "README.TXT", "readme.md"}},
    {"*.", {"README", "NOEXT"}},
    {"*", {"README", "NOEXT"}},
    {"*.TXT", {"A.TXT", "AB.TXT", "ABC.TXT", "README.TXT"}},
    {"*.gz", {"X.TAR.GZ"}},
    {"A*C.TXT", {"ABC.TXT"}},
    {"*.C", {"Q.C", "a.b.c"}},
    {"A.B.*", {"a.b.c"}},
    {"*.T?", {}},
    {"*.*", Names(Files.begin(), Files.end())},
};

class WildcardTable : public ::testing::Test {
 protected:
  harness::TempDrive drive;

  // A fresh directory holding the files; its name below the drive root.
  std::string MakeCaseDir(const std::string& name) const {
    for (const std::string& f : Files) drive.MakeFile(name + "/" + f, f + "\n");
    return name;
  }

  Names Remaining(const std::string& dir) const {
    Names out;
    for (const auto& e : fs::directory_iterator(drive.Path() + "/" + dir))
      out.insert(e.path().filename().string());
    return out;
  }

  // The files the DOS layer's search finds in dir.
  Names Searched(const std::string& dir, const char* pattern) const {
    char old[PATH_MAX];
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    setenv("BKD_DRIVES", ("C=" + drive.Path()).c_str(), 1);
    EXPECT_EQ(chdir((drive.Path() + "/" + dir).c_str()), 0);
    const char* message = nullptr;
    EXPECT_TRUE(DosStart(&message)) << message;
    Names out;
    SearchRec rec;
    for (SearchFirst(pattern, AttrArchive, rec); DosStatus == 0; SearchNext(rec))
      out.insert(rec.Name.CStr());
    SearchEnd(rec);
    EXPECT_EQ(chdir(old), 0);
    unsetenv("BKD_DRIVES");
    return out;
  }

  // The files "COMMAND.COM /C del PATTERN" removes from dir; "*.*" is
  // confirmed with Y from a file.
  Names Deleted(const std::string& dir, const std::string& pattern) const {
    drive.MakeFile("YES.TXT", "Y\r\n");
    std::string line = "del " + pattern + (pattern == "*.*" ? " <\\YES.TXT" : "");
    std::string out;
    harness::RunCommand({harness::DistDir() + "/COMMAND.COM", "/C", line}, drive.Path() + "/" + dir,
                        &out, {drive.DrivesEnv()});
    Names before(Files.begin(), Files.end()), after = Remaining(dir), gone;
    for (const std::string& f : before)
      if (!after.count(f)) gone.insert(f);
    return gone;
  }

  // The files "PKZIP.EXE archive PATTERN" adds, read back by Info-ZIP's unzip.
  Names Zipped(const std::string& dir, const std::string& pattern,
               const std::string& archive) const {
    drive.MakeDir("OUT");
    std::string out;
    harness::RunCommand({harness::DistDir() + "/PKZIP.EXE", "C:\\OUT\\" + archive, pattern},
                        drive.Path() + "/" + dir, &out, {drive.DrivesEnv()});
    std::string host = drive.Path() + "/OUT/" + archive;
    if (!fs::exists(host)) return {};
    EXPECT_TRUE(job_scenario::ArchiveTestsClean(host)) << out;
    std::vector<std::string> members = job_scenario::ArchiveMembers(host);
    return Names(members.begin(), members.end());
  }
};

TEST_F(WildcardTable, SearchDelAndPkzipPickTheSameFiles) {
  int n = 0;
  for (const WildcardCase& c : Cases) {
    SCOPED_TRACE(c.pattern);
    ++n;
    std::string tag = std::to_string(n);
    EXPECT_EQ(Searched(MakeCaseDir("S" + tag), c.pattern), c.picked) << "DOS layer search";
    EXPECT_EQ(Deleted(MakeCaseDir("D" + tag), c.pattern), c.picked) << "COMMAND.COM del";
    EXPECT_EQ(Zipped(MakeCaseDir("Z" + tag), c.pattern, "CASE" + tag + ".ZIP"), c.picked)
        << "PKZIP";
  }
}

}  // namespace
