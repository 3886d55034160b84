// COMMAND.COM's copy writes only into a regular file: a symbolic link planted
// under the target's name (to a file outside the drive, or dangling) or a
// FIFO is refused with "Access denied", as a '>' redirection refuses it,
// whether the name is given, made in a target directory or made by a mask.
// The link's target stays as it was and the link stays in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/harness/harness.h"

namespace {

constexpr const char* Secret = "the user's own file\n";
constexpr const char* Source = "copied\r\n";

// What lies under the target's name before the copy.
enum class Planted { Nothing, LinkToSecret, DanglingLink, Fifo, RegularFile };

struct CopyCase {
  const char* title;
  const char* line;    // the command line after "/C"
  const char* target;  // the file copied into, below the drive root
  Planted planted;
  bool refused;
};

void Plant(Planted what, const harness::TempDrive& drive, const std::string& target,
           const harness::TempDrive& outside) {
  std::string at = drive.Path() + "/" + target;
  switch (what) {
    case Planted::Nothing:
      break;
    case Planted::LinkToSecret:
      outside.MakeFile("secret.txt", Secret);
      ASSERT_EQ(symlink((outside.Path() + "/secret.txt").c_str(), at.c_str()), 0);
      break;
    case Planted::DanglingLink:
      ASSERT_EQ(symlink((outside.Path() + "/made.txt").c_str(), at.c_str()), 0);
      break;
    case Planted::Fifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
      break;
    case Planted::RegularFile:
      drive.MakeFile(target, "old contents, longer than the source\r\n");
      break;
  }
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(CopyTarget, CopyWritesOnlyIntoARegularFile) {
  const CopyCase cases[] = {
      {"a link to a file outside", "copy SRC.TXT OUT.TXT", "OUT.TXT", Planted::LinkToSecret, true},
      {"a dangling link", "copy SRC.TXT OUT.TXT", "OUT.TXT", Planted::DanglingLink, true},
      {"a FIFO without a reader", "copy SRC.TXT OUT.TXT", "OUT.TXT", Planted::Fifo, true},
      {"a link in the target directory", "copy SRC.TXT SUB", "SUB/SRC.TXT", Planted::LinkToSecret,
       true},
      {"a link named by a mask", "copy SRC.TXT *.OUT", "SRC.OUT", Planted::LinkToSecret, true},
      {"a regular file", "copy SRC.TXT OUT.TXT", "OUT.TXT", Planted::RegularFile, false},
      {"a new file", "copy SRC.TXT OUT.TXT", "OUT.TXT", Planted::Nothing, false},
      {"a new file in the target directory", "copy SRC.TXT SUB", "SUB/SRC.TXT", Planted::Nothing,
       false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDrive drive, outside;
    drive.MakeFile("SRC.TXT", Source);
    drive.MakeDir("SUB");
    ASSERT_NO_FATAL_FAILURE(Plant(c.planted, drive, c.target, outside));
    harness::Terminal t;
    t.Start(harness::DistDir() + "/COMMAND.COM", {"/C", c.line}, {drive.DrivesEnv()}, drive.Path());
    int code = t.WaitExit();
    EXPECT_EQ(code, 0) << t.Dump();
    if (code != 0) continue;  // the other cases still run
    if (c.refused) {
      EXPECT_TRUE(t.WaitForAnywhere("Access denied", 2000)) << t.Dump();
      EXPECT_TRUE(t.WaitForAnywhere("0 file(s) copied", 2000)) << t.Dump();
    } else {
      EXPECT_TRUE(t.WaitForAnywhere("1 file(s) copied", 2000)) << t.Dump();
      EXPECT_EQ(drive.ReadFile(c.target), Source);
    }
    if (c.planted == Planted::LinkToSecret) {
      EXPECT_EQ(outside.ReadFile("secret.txt"), Secret);
      EXPECT_TRUE(IsLink(drive.Path() + "/" + c.target));
    }
    if (c.planted == Planted::DanglingLink) {
      EXPECT_FALSE(outside.Exists("made.txt"));
    }
  }
}

}  // namespace
