// PKUNZIP over existing files: every member goes into a new file that takes
// the old one's name in one step. The new file gets what a new file in that
// directory gets (a default ACL), a running program is replaced, a directory
// or a file that forbids the replace is left as it was with a message that
// says so, a full disk leaves the old files, a run killed at any moment
// leaves every name old or new and whole,
// and the next run (PKUNZIP's or PKZIP's) removes the hidden files that a
// killed run could leave, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

const std::string Refusal = std::string(BKD_DRIVERS_DIR) + "/refusal_driver";

// Sets or clears attribute flags (chattr's) of a file or directory; false
// where the file system has none.
bool SetFlag(const std::string& path, int flag, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// The ACL of a file as stored, empty when it has none.
std::string AclOf(const std::string& path) {
  char buf[1024];
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Every entry below root whose name is one of PKUNZIP's hidden names.
std::vector<std::string> HiddenFiles(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind(".pkunzip-", 0) == 0)
      found.push_back(it->path().string());
  return found;
}

// Waits until the clock that file times come from has passed the present:
// what was made until now counts as made before the next run began (a run
// removes only leftovers older than itself).
void WaitForTheFileClockToPassNow() {
  timespec now{}, coarse{};
  clock_gettime(CLOCK_REALTIME, &now);
  do {
    sched_yield();
    clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  } while (coarse.tv_sec < now.tv_sec ||
           (coarse.tv_sec == now.tv_sec && coarse.tv_nsec <= now.tv_nsec));
}

// How a case makes the files in the way, and what it expects.
enum class Way { DefaultAcl, RunningProgram, AppendOnlyDirectory, ImmutableFile, FullDisk };

struct ReplaceCase {
  const char* name;
  Way way;
  bool unnamed;  // false: O_TMPFILE refused by the driver
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << c.name;
}

// Members m/f<i>.txt (and m/prog for the running program) zipped from
// src/ by Info-ZIP zip; x/ then holds the same names with old content.
class OverExisting : public ScratchTest, public ::testing::WithParamInterface<ReplaceCase> {
 protected:
  static constexpr int Count = 120;
  static std::string Name(int i) { return "m/f" + std::to_string(i) + ".txt"; }
  static std::string New(int i) { return "new " + std::to_string(i) + std::string(i * 37, 'n'); }
  static std::string Old(int i) { return "old " + std::to_string(i); }
  // Where the disk is full in the FullDisk cases: the bigger members fail.
  static constexpr rlim_t FullAt = 2500;

  void SetUp() override {
    ScratchTest::SetUp();
    for (int i = 0; i < Count; ++i) Write("src/" + Name(i), New(i));
  }
  void TearDown() override {
    for (const std::string& p : flagged_) {
      SetFlag(p, FS_APPEND_FL, false);
      SetFlag(p, FS_IMMUTABLE_FL, false);
    }
    ScratchTest::TearDown();
  }
  void Zip() {
    Result z = RunTool({"zip", "-q", "-r", "../a.zip", "."}, Path("src"));
    ASSERT_EQ(z.code, 0) << z.all();
  }
  // Old content at the names of members from..to-1 in into/.
  void Olds(const std::string& into, int from, int to) {
    for (int i = from; i < to; ++i) Write(into + "/" + Name(i), Old(i));
  }
  // A flag set on path, cleared again at the end of the test.
  bool Flag(const std::string& path, int flag) {
    if (!SetFlag(path, flag, true)) return false;
    flagged_.push_back(path);
    return true;
  }
  // Files written beyond fileSizeLimit bytes fail as on a full disk.
  Result Extract(const std::string& into, rlim_t fileSizeLimit = 0) {
    std::vector<std::string> command = {Pkunzip(), "-o", "a.zip", into + "/"};
    if (!GetParam().unnamed) command.insert(command.begin(), {Refusal, "tmpfile"});
    return RunTool(command, dir_, "", {}, fileSizeLimit);
  }
  // Under a default ACL that denies a user, every replaced file has the
  // ACL that unzip's new files get there.
  void ExpectTheNewFilesAcl() {
    for (int i = 0; i < Count; ++i) {
      std::string theirs = AclOf(Path("theirs/" + Name(i)));
      ASSERT_FALSE(theirs.empty()) << i;
      EXPECT_EQ(AclOf(Path("x/" + Name(i))), theirs) << Name(i);
    }
  }
  // In an append-only directory the old files stay, refused; a new name is
  // given to an unnamed file, and without them a new member is refused, not
  // left under a hidden name that could not be removed.
  void ExpectAppendOnlyOutcome(const Result& x) {
    for (int i = 0; i < Count / 2; ++i) {
      EXPECT_EQ(Read("x/" + Name(i)), Old(i)) << i;
      EXPECT_NE(x.err.find(Name(i) + ": the directory is append-only - replace refused"),
                std::string::npos)
          << x.err;
    }
    for (int i = Count / 2; i < Count; ++i) {
      if (GetParam().unnamed) {
        EXPECT_EQ(Read("x/" + Name(i)), New(i)) << i;
        continue;
      }
      EXPECT_FALSE(Exists("x/" + Name(i))) << i;
      EXPECT_NE(x.err.find(Name(i) + ": the directory is append-only and takes no unnamed files"),
                std::string::npos)
          << x.err;
    }
  }
  void ExpectNoHiddenFiles() {
    std::vector<std::string> left = HiddenFiles(dir_);
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left[0];
  }

  std::vector<std::string> flagged_;
};

TEST_P(OverExisting, ReplacesAsANewFileOrRefusesAndLeavesNothing) {
  const ReplaceCase& c = GetParam();
  pid_t running = -1;
  if (c.way == Way::RunningProgram) {
    Write("src/m/prog", "#!/bin/sh\necho new\n");
    fs::permissions(Path("src/m/prog"), fs::perms(0755));
  }
  ASSERT_NO_FATAL_FAILURE(Zip());
  Olds("x", 0, Count);
  switch (c.way) {
    case Way::DefaultAcl: {
      Olds("theirs", 0, Count);
      for (const char* d : {"x/m", "theirs/m"}) {
        Result acl = RunTool({"setfacl", "-d", "-m", "u:nobody:---,g::r-x,o::r-x", d}, dir_);
        if (acl.code != 0) GTEST_SKIP() << "no default ACL here: " << acl.all();
      }
      Result u = RunTool({"unzip", "-q", "-o", "a.zip", "-d", "theirs"}, dir_);
      ASSERT_EQ(u.code, 0) << u.all();
      break;
    }
    case Way::RunningProgram: {
      fs::copy_file("/bin/sleep", Path("x/m/prog"));
      running = fork();
      if (running == 0) ExecTool({Path("x/m/prog"), "1000"}, dir_);
      // Running once its image is mapped.
      std::string exe = "/proc/" + std::to_string(running) + "/exe";
      while (fs::read_symlink(exe).string() != Path("x/m/prog")) sched_yield();
      break;
    }
    case Way::AppendOnlyDirectory:
      // Half the names are new there.
      for (int i = Count / 2; i < Count; ++i) std::remove(Path("x/" + Name(i)).c_str());
      if (!Flag(Path("x/m"), FS_APPEND_FL)) GTEST_SKIP() << "no append-only flag here";
      break;
    case Way::ImmutableFile:
      for (int i = 0; i < Count; i += 10)
        if (!Flag(Path("x/" + Name(i)), FS_IMMUTABLE_FL)) GTEST_SKIP() << "no immutable flag here";
      break;
    case Way::FullDisk:
      break;
  }
  Result x = Extract("x", c.way == Way::FullDisk ? FullAt : 0);
  if (running > 0) {
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
  }
  ExpectNoHiddenFiles();
  switch (c.way) {
    case Way::DefaultAcl:
      EXPECT_EQ(x.code, 0) << x.all();
      ExpectTheNewFilesAcl();
      break;
    case Way::RunningProgram: {
      EXPECT_EQ(x.code, 0) << x.all();
      EXPECT_EQ(Read("x/m/prog"), "#!/bin/sh\necho new\n");
      struct stat st;
      ASSERT_EQ(stat(Path("x/m/prog").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
      for (int i = 0; i < Count; ++i) EXPECT_EQ(Read("x/" + Name(i)), New(i)) << i;
      break;
    }
    case Way::AppendOnlyDirectory:
      EXPECT_EQ(x.code, 1) << x.all();
      ExpectAppendOnlyOutcome(x);
      break;
    case Way::ImmutableFile:
      EXPECT_EQ(x.code, 1) << x.all();
      for (int i = 0; i < Count; ++i) {
        bool held = i % 10 == 0;
        EXPECT_EQ(Read("x/" + Name(i)), held ? Old(i) : New(i)) << i;
        EXPECT_EQ(
            x.err.find(Name(i) + ": the file is immutable - replace refused") != std::string::npos,
            held)
            << x.err;
      }
      EXPECT_EQ(x.err.find("cannot create"), std::string::npos) << x.err;
      break;
    case Way::FullDisk:
      EXPECT_EQ(x.code, 4) << x.all();
      for (int i = 0; i < Count; ++i) {
        bool fits = New(i).size() <= FullAt;
        EXPECT_EQ(Read("x/" + Name(i)), fits ? New(i) : Old(i)) << i;
        EXPECT_EQ(x.err.find(Name(i) + ": cannot write") != std::string::npos, !fits) << x.err;
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverExisting,
    ::testing::Values(ReplaceCase{"DefaultAcl", Way::DefaultAcl, true},
                      ReplaceCase{"DefaultAclNoUnnamedFiles", Way::DefaultAcl, false},
                      ReplaceCase{"RunningProgram", Way::RunningProgram, true},
                      ReplaceCase{"RunningProgramNoUnnamedFiles", Way::RunningProgram, false},
                      ReplaceCase{"AppendOnlyDirectory", Way::AppendOnlyDirectory, true},
                      ReplaceCase{"AppendOnlyDirectoryNoUnnamedFiles", Way::AppendOnlyDirectory,
                                  false},
                      ReplaceCase{"ImmutableFile", Way::ImmutableFile, true},
                      ReplaceCase{"ImmutableFileNoUnnamedFiles", Way::ImmutableFile, false},
                      ReplaceCase{"FullDisk", Way::FullDisk, true},
                      ReplaceCase{"FullDiskNoUnnamedFiles", Way::FullDisk, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Killed runs ------------------------------------------------------------

struct KillCase {
  const char* name;
  bool unnamed;
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class KilledExtraction : public ScratchTest, public ::testing::WithParamInterface<KillCase> {
 protected:
  std::vector<std::string> Command() const {
    std::vector<std::string> command = {Pkunzip(), "-o", "a.zip", "x/"};
    if (!GetParam().unnamed) command.insert(command.begin(), {Refusal, "tmpfile"});
    return command;
  }
  // Starts the extraction and kills it with SIGKILL once it has printed
  // lines member lines (or lets it end, should it end first).
  void RunAndKill(int lines) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(out[0]);
      close(out[1]);
      ExecTool(Command(), dir_);
    }
    close(out[1]);
    int seen = 0;
    char buf[4096];
    ssize_t n;
    while (seen < lines && (n = read(out[0], buf, sizeof buf)) > 0)
      for (ssize_t k = 0; k < n; ++k) seen += buf[k] == '\n';
    kill(pid, SIGKILL);
    close(out[0]);
    waitpid(pid, nullptr, 0);
  }
};

TEST_P(KilledExtraction, EveryNameOldOrNewWholeAndTheNextRunLeavesNothing) {
  // Many small members in three directories, and a few big ones that are
  // being written when the kill comes.
  auto name = [](int i) { return "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin"; };
  auto size = [](int i) { return i % 150 == 7 ? (3u << 20) + 5 : 200u + (i * 53) % 3000; };
  const int count = 1500;
  std::vector<std::string> content;
  for (int i = 0; i < count; ++i) content.push_back(RandomBytes(size(i), i));
  for (int i = 0; i < count; ++i) Write("src/" + name(i), content[i]);
  Result z = RunTool({"zip", "-q", "-r", "../a.zip", "."}, Path("src"));
  ASSERT_EQ(z.code, 0) << z.all();
  for (int i = 0; i < count; ++i) Write("x/" + name(i), "old " + std::to_string(i));
  std::mt19937 random(20261225);
  for (int round = 0; round < 6; ++round) {
    int lines = 1 + static_cast<int>(random() % (count + 10));
    ASSERT_NO_FATAL_FAILURE(RunAndKill(lines));
    for (int i = 0; i < count; ++i) {
      std::string now = Read("x/" + name(i));
      EXPECT_TRUE(now == "old " + std::to_string(i) || now == content[i])
          << name(i) << " after a kill at line " << lines << ": " << now.size() << " bytes";
    }
  }
  WaitForTheFileClockToPassNow();
  Result again = RunTool(Command(), dir_);
  EXPECT_EQ(again.code, 0) << again.all();
  for (int i = 0; i < count; ++i) EXPECT_EQ(Read("x/" + name(i)), content[i]) << i;
  std::vector<std::string> left = HiddenFiles(dir_);
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left[0];
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledExtraction,
                         ::testing::Values(KillCase{"UnnamedFiles", true},
                                           KillCase{"NoUnnamedFiles", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Leftovers --------------------------------------------------------------

// What the next run removes: in each directory it extracts into (PKUNZIP)
// or where it writes the archive (PKZIP), regular files of ours under the
// hidden name, older than the run, that no running PKUNZIP holds; never a
// name of another pattern, a link, a directory, someone else's file or a
// held one.
class Leftovers : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Leftovers, TheNextRunRemovesOursAlone) {
  bool pkzip = std::string(GetParam()) == "Pkzip";
  Write("src/d/new.txt", "new\n");
  Result z = RunTool({"zip", "-q", "-r", "../a.zip", "."}, Path("src"));
  ASSERT_EQ(z.code, 0) << z.all();
  std::string at = pkzip ? "" : "x/d/";
  const std::string ours = ".pkunzip-Ab3dEf9h", held = ".pkunzip-heldHELD";
  const std::string others = ".pkunzip-0therUsr";
  for (const std::string& n :
       {ours, held, others, std::string(".pkunzip-short"), std::string(".pkunzip-TooLongName"),
        std::string("pkunzip-Ab3dEf9h")})
    Write(at + n, "left\n");
  ASSERT_EQ(chown(Path(at + others).c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink("new.txt", Path(at + ".pkunzip-LinkLink").c_str()), 0);
  fs::create_directories(Path(at + ".pkunzip-DirDirDi"));
  int holder = open(Path(at + held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::vector<std::string> before = Entries(at);
  WaitForTheFileClockToPassNow();
  Result r = pkzip ? RunTool({Pkzip(), "a.zip", "src/d/new.txt"}, dir_)
                   : RunTool({Pkunzip(), "-o", "a.zip", "x/"}, dir_);
  close(holder);
  EXPECT_EQ(r.code, 0) << r.all();
  std::vector<std::string> expected;
  for (const std::string& n : before)
    if (n != ours) expected.push_back(n);
  if (!pkzip)
    expected.insert(std::lower_bound(expected.begin(), expected.end(), "new.txt"), "new.txt");
  EXPECT_EQ(Entries(at), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, Leftovers, ::testing::Values("Pkunzip", "Pkzip"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
