// PKZIP.EXE never comes up short: a file it leaves out is named and the
// exit code says so; adding replaces members, -u and -f let dates decide;
// a walk never follows links to directories or loops, and Ctrl-C or SIGTERM
// end it at once; directories and dates are stored as they are; a kill
// leaves the old archive and nothing else. Every archive written is checked
// by unzip -t, 7zz t and Python's zipfile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string Pkzip = archive_tools::Pkzip();
const std::string SlowDisk = std::string(BKD_DRIVERS_DIR) + "/slow_disk_driver";
const std::string Refusal = std::string(BKD_DRIVERS_DIR) + "/refusal_driver";

struct Result {
  int code = -1;  // -1: still running after the time allowed, then killed
  std::string out;
  std::string err;
  std::string all() const { return out + err; }
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a program without a terminal in cwd, standard input empty, output
// and errors into files; killed when it has not ended within limitMs.
// fileSizeLimit > 0 caps the size of the files it may write.
Result RunTool(const std::vector<std::string>& argv, const std::string& cwd, int limitMs = 120000,
               rlim_t fileSizeLimit = 0) {
  char outName[] = "/tmp/pkzip-safety-out-XXXXXX";
  char errName[] = "/tmp/pkzip-safety-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    archive_tools::ExecTool(argv, cwd, {}, fileSizeLimit);
  }
  Result r;
  // The child's pidfd becomes readable when it ends.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd end{pidfd, POLLIN, 0};
  int ready;
  do {
    ready = pidfd >= 0 ? poll(&end, 1, limitMs) : 0;
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ready > 0) r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (pidfd >= 0) close(pidfd);
  close(outFd);
  close(errFd);
  r.out = ReadFile(outName);
  r.err = ReadFile(errName);
  unlink(outName);
  unlink(errName);
  return r;
}

// Passes unzip -t, 7zz t and Python's zipfile.testzip().
::testing::AssertionResult PassesTheOracles(const std::string& zip) {
  std::string dir = fs::path(zip).parent_path().string();
  Result u = RunTool({"unzip", "-tq", zip}, dir);
  if (u.code != 0) return ::testing::AssertionFailure() << "unzip -t: " << u.all();
  Result s = RunTool({"7zz", "t", zip}, dir);
  if (s.code != 0) return ::testing::AssertionFailure() << "7zz t: " << s.all();
  Result p = RunTool({"python3", "-c",
                      "import sys, zipfile\n"
                      "sys.exit(0 if zipfile.ZipFile(sys.argv[1]).testzip() is None else 1)",
                      zip},
                     dir);
  if (p.code != 0) return ::testing::AssertionFailure() << "zipfile: " << p.all();
  return ::testing::AssertionSuccess();
}

// A member's content through unzip -p.
std::string Member(const std::string& zip, const std::string& name) {
  return RunTool({"unzip", "-p", zip, name}, "/").out;
}

// The member names, one a line, through unzip -Z1.
std::vector<std::string> Members(const std::string& zip) {
  std::vector<std::string> names;
  std::istringstream in(RunTool({"unzip", "-Z1", zip}, "/").out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  return names;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class PkzipSafety : public archive_tools::ScratchTest {
 protected:
  // Sets a file's modification time, seconds since 1970 (may be negative).
  void SetTime(const std::string& rel, long long seconds) const {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0) << rel;
  }
};

}  // namespace

// ---- Nothing left out silently -------------------------------------------------

struct NameCase {
  const char* what;
  std::vector<std::string> args;  // run in w/x
  int code;
  const char* message;  // expected on standard error, "" for none
  std::vector<std::string> members;
  const char* sameTxt;  // content of the member same.txt
};
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.what;
}

class SameName : public PkzipSafety, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SameName, AFileLeftOutIsNamedAndTheExitCodeSaysSo) {
  const NameCase& c = GetParam();
  Write("w/same.txt", "the upper one\n");
  Write("w/x/same.txt", "the lower one\n");
  Result r = RunTool(c.args, Path("w/x"));
  EXPECT_EQ(r.code, c.code) << r.all();
  if (*c.message)
    EXPECT_TRUE(Contains(r.err, c.message)) << r.all();
  else
    EXPECT_EQ(r.err, "");
  EXPECT_EQ(Members(Path("same.zip")), c.members);
  EXPECT_EQ(Member(Path("same.zip"), "same.txt"), c.sameTxt);
  EXPECT_TRUE(PassesTheOracles(Path("same.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameName,
    ::testing::Values(
        NameCase{"two files",
                 {Pkzip, "../../same.zip", "../same.txt", "same.txt"},
                 1,
                 "same.txt not added: its member name same.txt is already taken by ../same.txt",
                 {"same.txt"},
                 "the upper one\n"},
        NameCase{"one file twice",
                 {Pkzip, "../../same.zip", "same.txt", "*.txt", "./same.txt"},
                 0,
                 "",
                 {"same.txt"},
                 "the lower one\n"}),
    [](const ::testing::TestParamInfo<NameCase>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// ---- Add replaces; -u and -f let dates decide ----------------------------------

struct ActionCase {
  const char* name;
  std::vector<std::string> switches;
  const char* newerA;  // content of a.txt (the file is newer than its member)
  const char* olderB;  // content of b.txt (the file changed but is older)
  bool newC;           // c.txt (no member yet) added
};
void PrintTo(const ActionCase& c, std::ostream* os) {
  *os << c.name;
}

class AddAction : public PkzipSafety, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(AddAction, ReplacesAsTheSwitchSays) {
  const ActionCase& c = GetParam();
  Write("a.txt", "first a");
  Write("b.txt", "first b");
  SetTime("a.txt", 1600000000);
  SetTime("b.txt", 1600000000);
  ASSERT_EQ(RunTool({Pkzip, "up.zip", "a.txt", "b.txt"}, dir_).code, 0);
  Write("a.txt", "second a");
  Write("b.txt", "second b");
  Write("c.txt", "new c");
  SetTime("a.txt", 1600003600);
  SetTime("b.txt", 1599996400);
  std::vector<std::string> args = {Pkzip};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  for (const char* a : {"up.zip", "a.txt", "b.txt", "c.txt"}) args.push_back(a);
  Result r = RunTool(args, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(Member(Path("up.zip"), "a.txt"), c.newerA);
  EXPECT_EQ(Member(Path("up.zip"), "b.txt"), c.olderB);
  std::vector<std::string> expected = {"a.txt", "b.txt"};
  if (c.newC) expected.push_back("c.txt");
  EXPECT_EQ(Members(Path("up.zip")), expected);
  EXPECT_TRUE(PassesTheOracles(Path("up.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, AddAction,
    ::testing::Values(ActionCase{"Add", {}, "second a", "second b", true},
                      ActionCase{"MaximumFromTheMenu", {"-ex"}, "second a", "second b", true},
                      ActionCase{"FastestFromTheMenu", {"-es"}, "second a", "second b", true},
                      ActionCase{"MoveFromTheMenu", {"-m"}, "second a", "second b", true},
                      ActionCase{"Update", {"-u"}, "second a", "first b", true},
                      ActionCase{"Freshen", {"-f"}, "second a", "first b", false}),
    [](const ::testing::TestParamInfo<ActionCase>& i) { return std::string(i.param.name); });

// ---- Links, loops and signals while walking directories --------------------------

TEST_F(PkzipSafety, LinksToDirectoriesAreNotFollowedSoALoopCannotGrow) {
  Write("w/a.txt", "a\n");
  Write("w/sub/b.txt", "b\n");
  ASSERT_EQ(symlink(".", Path("w/s1").c_str()), 0);
  ASSERT_EQ(symlink(".", Path("w/s2").c_str()), 0);
  ASSERT_EQ(symlink("/", Path("w/root").c_str()), 0);
  ASSERT_EQ(symlink("a.txt", Path("w/la.txt").c_str()), 0);
  Result r = RunTool({Pkzip, "loop.zip", "w"}, dir_, 60000);
  ASSERT_NE(r.code, -1) << "still walking after a minute";
  EXPECT_EQ(r.code, 1) << r.all();
  for (const char* link : {"w/s1", "w/s2", "w/root"})
    EXPECT_TRUE(
        Contains(r.err, std::string(link) + " is a link to a directory - not followed, skipped"))
        << r.all();
  EXPECT_EQ(Members(Path("loop.zip")),
            (std::vector<std::string>{"w/a.txt", "w/la.txt", "w/sub/b.txt"}));
  EXPECT_EQ(Member(Path("loop.zip"), "w/la.txt"), "a\n");
  EXPECT_TRUE(PassesTheOracles(Path("loop.zip")));
  // A link named on the command line is followed; the links inside it are not.
  Result named = RunTool({Pkzip, "named.zip", "w/s1"}, dir_, 60000);
  EXPECT_EQ(named.code, 1) << named.all();
  EXPECT_EQ(Members(Path("named.zip")),
            (std::vector<std::string>{"w/s1/a.txt", "w/s1/la.txt", "w/s1/sub/b.txt"}));
}

// The member names in the archive's order, through unzip -Z1.
std::vector<std::string> MembersInOrder(const std::string& zip) {
  std::vector<std::string> names;
  std::istringstream in(RunTool({"unzip", "-Z1", zip}, "/").out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

// PKZIP run as a user whom permissions shut out: nobody when the tests run
// as root (root reads every file), ourselves otherwise.
std::vector<std::string> AsUnprivilegedUser(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

TEST_F(PkzipSafety, ABigTreeIsWalkedInNameOrderAndWhatIsLeftOutIsNamedInThatOrder) {
  // Directories of hundreds of files, with what must be left out (or taken
  // in) among them: each message, and each member, comes in the order of
  // the names, however the entries are read.
  std::vector<std::string> files;
  auto numbered = [](const char* dir, int i, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/f%03d%s", dir, i, ext);
    return std::string(name);
  };
  for (int i = 0; i < 300; ++i) {
    if (i == 200) files.push_back("big/f200.lnk");
    if (i == 260) {
      for (int k = 0; k < 100; ++k) {
        Write("w/" + numbered("big/f260", k, ".txt"), "deep " + std::to_string(k) + "\n");
        if (k != 70) files.push_back(numbered("big/f260", k, ".txt"));
      }
    }
    if (i == 120 || i == 150 || i == 180 || i == 200 || i == 250 || i == 260) continue;
    Write("w/" + numbered("big", i, ".txt"), "file " + std::to_string(i) + "\n");
    if (i != 50) files.push_back(numbered("big", i, ".txt"));
  }
  ASSERT_EQ(symlink("gone.txt", Path("w/big/f120.lnk").c_str()), 0);
  ASSERT_EQ(symlink("../other", Path("w/big/f150.lnk").c_str()), 0);
  fs::create_directories(Path("w/other"));
  ASSERT_EQ(mkfifo(Path("w/big/f180.fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("f000.txt", Path("w/big/f200.lnk").c_str()), 0);
  fs::create_directories(Path("w/big/f250"));
  chmod(Path("w/big/f050.txt").c_str(), 0200);
  chmod(Path("w/big/f260/f070.txt").c_str(), 0200);
  chmod(dir_.c_str(), 0755);
  chmod(Path("w").c_str(), 0777);
  chmod(Path("w/big").c_str(), 0777);
  const std::string expected =
      "PKZIP: cannot read big/f050.txt: Permission denied\n"
      "PKZIP: cannot read big/f120.lnk: No such file or directory\n"
      "PKZIP: big/f150.lnk is a link to a directory - not followed, skipped\n"
      "PKZIP: big/f180.fifo is not a regular file - skipped\n"
      "PKZIP: cannot read big/f260/f070.txt: Permission denied\n";
  // The second run finds the archive it wrote inside the tree, and leaves
  // it out.
  for (const char* zip : {"big/walk.zip", "big/walk.zip"}) {
    Result r = RunTool(AsUnprivilegedUser({Pkzip, zip, "big"}), Path("w"));
    EXPECT_EQ(r.code, 1) << r.all();
    EXPECT_EQ(r.err, expected);
    std::vector<std::string> members = MembersInOrder(Path(std::string("w/") + zip));
    EXPECT_EQ(std::count(members.begin(), members.end(), "big/f250/"), 1) << r.all();
    members.erase(std::remove(members.begin(), members.end(), "big/f250/"), members.end());
    EXPECT_EQ(members, files);
  }
  EXPECT_EQ(Member(Path("w/big/walk.zip"), "big/f200.lnk"), "file 0\n");
  EXPECT_TRUE(PassesTheOracles(Path("w/big/walk.zip")));
}

// Unmounts a bind mount when the test ends, before its directory is removed.
struct BindMount {
  BindMount(const std::string& from, const std::string& to) : to(to) {
    mounted = RunTool({"mount", "--bind", from, to}, "/").code == 0;
  }
  ~BindMount() {
    if (mounted) RunTool({"umount", to}, "/");
  }
  std::string to;
  bool mounted = false;
};

TEST_F(PkzipSafety, ADirectoryTooDeepOrLeadingBackIsNamedAndTheWalkGoesOnAfterIt) {
  std::string deep = "w/deep";
  std::vector<std::string> members;
  for (int level = 1; level <= 67; ++level) {
    deep += "/l" + std::to_string(level);
    Write(deep + "/f.txt", "level " + std::to_string(level) + "\n");
    if (level <= 64) members.push_back(deep.substr(2) + "/f.txt");
  }
  Write("w/deep/z.txt", "after\n");
  members.push_back("deep/z.txt");
  std::string tooDeep = "deep";
  for (int level = 1; level <= 65; ++level) tooDeep += "/l" + std::to_string(level);
  // It holds no file the walk took: it is kept as an empty directory.
  members.push_back(tooDeep + "/");
  fs::create_directories(Path("w/loop/a/back"));
  Write("w/loop/a/f.txt", "in the loop\n");
  Write("w/loop/b.txt", "beside it\n");
  // Root can make a loop (the directory mounted inside itself); others get
  // the deep tree alone.
  std::unique_ptr<BindMount> bind;
  if (geteuid() == 0) bind = std::make_unique<BindMount>(Path("w/loop"), Path("w/loop/a/back"));
  bool loop = bind && bind->mounted;
  std::string expected = "PKZIP: " + tooDeep + " lies too deep - skipped\n";
  if (loop) expected += "PKZIP: loop/a/back leads back to a directory above it - skipped\n";
  std::vector<std::string> loopMembers = {"loop/a/f.txt", "loop/b.txt"};
  if (!loop) loopMembers.insert(loopMembers.begin(), "loop/a/back/");
  members.insert(members.end(), loopMembers.begin(), loopMembers.end());
  Result r = RunTool({Pkzip, "../out.zip", "deep", "loop"}, Path("w"));
  EXPECT_EQ(r.code, 1) << r.all();
  EXPECT_EQ(r.err, expected);
  std::vector<std::string> got = MembersInOrder(Path("out.zip"));
  std::sort(got.begin(), got.end());
  std::sort(members.begin(), members.end());
  EXPECT_EQ(got, members);
}

TEST_F(PkzipSafety, AWildcardTakesTheFilesItMatchesInTheOrderOfTheirNamesIgnoringCase) {
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    // F000.txt, f001.txt, F002.txt, ...: case alone would put every F first.
    std::snprintf(name, sizeof name, "%c%03d.txt", i % 2 ? 'f' : 'F', i);
    Write(std::string("w/") + name, name);
    expected.push_back(std::string("dir/") + name);
  }
  Write("w/other.dat", "not matched\n");
  Write("w/NUL.txt", "a device name\n");
  fs::rename(Path("w"), Path("dir"));
  Result r = RunTool({Pkzip, "wild.zip", "dir/*.txt"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(MembersInOrder(Path("wild.zip")), expected) << r.all();
}

struct SignalCase {
  const char* name;
  int signo;  // SIGINT: Ctrl-C typed on the terminal; others sent
  bool archiveThere;
  const char* message;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanSignal : public PkzipSafety, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ScanSignal, EndsTheWalkAtOnceAndLeavesTheArchive) {
  const SignalCase& c = GetParam();
  // 200 directories on a slow disk: walking them takes many seconds.
  for (int i = 0; i < 200; ++i) Write("tree/d" + std::to_string(i) + "/f.txt", "file\n");
  Write("old.txt", "already archived\n");
  if (c.archiveThere) {
    ASSERT_EQ(RunTool({Pkzip, "scan.zip", "old.txt"}, dir_).code, 0);
  }
  std::string before = c.archiveThere ? ReadFile(Path("scan.zip")) : "";
  std::vector<std::string> entriesBefore = Entries();
  harness::Terminal t;
  t.Start(SlowDisk, {Pkzip, "scan.zip", "tree"}, {"SLOW_DISK_MS=20"}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("slow disk: reading a directory", 20000)) << t.Dump();
  if (c.signo == SIGINT)
    t.Type("\x03");  // Ctrl-C on the terminal
  else
    t.Signal(c.signo);
  EXPECT_EQ(t.WaitExit(60000), 255) << t.Dump();
  EXPECT_NE(t.Dump().find(c.message), std::string::npos) << t.Dump();
  EXPECT_EQ(t.Dump().find("ZIP: scan.zip"), std::string::npos) << "the walk went on: " << t.Dump();
  EXPECT_EQ(Entries(), entriesBefore);
  if (c.archiveThere) {
    EXPECT_EQ(ReadFile(Path("scan.zip")), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ScanSignal,
    ::testing::Values(SignalCase{"CtrlC", SIGINT, true, "interrupted - scan.zip not changed"},
                      SignalCase{"Sigterm", SIGTERM, true, "interrupted - scan.zip not changed"},
                      SignalCase{"SigtermBeforeTheArchiveExists", SIGTERM, false,
                                 "interrupted - scan.zip not created"}),
    [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// ---- What is stored is what was there ------------------------------------------

TEST_F(PkzipSafety, EmptyDirectoriesKeepTheirModeAndTimeAndDatesAreHeldInTheDosRange) {
  fs::create_directories(Path("w/empty"));
  chmod(Path("w/empty").c_str(), 0750);
  Write("w/far.txt", "far\n");
  Write("w/old.txt", "old\n");
  Write("w/now.txt", "now\n");
  SetTime("w/far.txt", 7258118400LL);  // 2200-01-01 UTC
  SetTime("w/old.txt", 171590400LL);   // 1975-06-09 UTC
  SetTime("w/now.txt", 1600000000LL);  // 2020-09-13 UTC
  SetTime("w/empty", 981158400LL);     // 2001-02-03 UTC
  Result r = RunTool({"env", "TZ=UTC", Pkzip, "dates.zip", "w"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  ASSERT_TRUE(PassesTheOracles(Path("dates.zip")));
  // The DOS fields in local time, as zipfile reads them, with TZ=UTC.
  const std::string script =
      "import zipfile\n"
      "for i in zipfile.ZipFile('dates.zip').infolist():\n"
      "    print(i.filename, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, "
      "oct(i.external_attr >> 16))\n";
  Result p = RunTool({"env", "TZ=UTC", "python3", "-c", script}, dir_);
  EXPECT_TRUE(Contains(p.out, "w/empty/ 2001-02-03 00:00:00 0o40750")) << p.all();
  EXPECT_TRUE(Contains(p.out, "w/far.txt 2107-12-31 23:59:58")) << p.all();
  EXPECT_TRUE(Contains(p.out, "w/old.txt 1980-01-01 00:00:00")) << p.all();
  EXPECT_TRUE(Contains(p.out, "w/now.txt 2020-09-13 12:26:40")) << p.all();
}

TEST_F(PkzipSafety, AFailedWriteOfANewArchiveSaysNotCreated) {
  {
    std::ofstream f(Path("rnd.bin"), std::ios::binary);
    unsigned v = 1;
    for (int i = 0; i < (3 << 20); ++i) {
      v = v * 1103515245u + 12345u;
      f.put(static_cast<char>(v >> 24));
    }
  }
  // Files may not grow past 1 MiB: the new archive cannot be written.
  Result r = RunTool({Pkzip, "new.zip", "rnd.bin"}, dir_, 120000, 1 << 20);
  EXPECT_EQ(r.code, 4) << r.all();
  EXPECT_TRUE(Contains(r.err, "- archive not created")) << r.all();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"rnd.bin"}));
}

// ---- Exit codes ---------------------------------------------------------------------

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int code;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitCode : public PkzipSafety, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCode, FollowsTheTable) {
  Write("a.txt", "a\n");
  Write("junk.zip", "this is no archive at all, just some text\n");
  ASSERT_EQ(RunTool({Pkzip, "have.zip", "a.txt"}, dir_).code, 0);
  std::vector<std::string> args = {Pkzip};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Result r = RunTool(args, dir_);
  EXPECT_EQ(r.code, GetParam().code) << r.all();
  EXPECT_TRUE(PassesTheOracles(Path("have.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitCode,
    ::testing::Values(ExitCase{"Added", {"new.zip", "a.txt"}, 0},
                      ExitCase{"OneNameMatchesNothing", {"new.zip", "a.txt", "none.txt"}, 1},
                      ExitCase{"NothingMatches", {"new.zip", "none.txt"}, 3},
                      ExitCase{"UnknownSwitch", {"-q", "new.zip", "a.txt"}, 3},
                      ExitCase{"DeleteAndUpdate", {"-d", "-u", "have.zip", "a.txt"}, 3},
                      ExitCase{"UpdateAndFreshen", {"-u", "-f", "have.zip", "a.txt"}, 3},
                      ExitCase{"ListingOfAMissingArchive", {"-v", "none.zip"}, 3},
                      ExitCase{"DeleteFromAMissingArchive", {"-d", "none.zip", "a.txt"}, 3},
                      ExitCase{"FreshenAMissingArchive", {"-f", "none.zip", "a.txt"}, 3},
                      ExitCase{"NoArchive", {"junk.zip", "a.txt"}, 2},
                      ExitCase{"ListingOfNoArchive", {"-v", "junk.zip"}, 2}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

// ---- No leftovers after a kill -----------------------------------------------------

struct KillCase {
  const char* name;
  bool unnamedFiles;  // false: run on a file system without O_TMPFILE
};
void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class KilledUpdate : public PkzipSafety, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledUpdate, LeavesTheOldArchiveAndNothingThatStays) {
  Write("old.txt", "already archived\n");
  ASSERT_EQ(RunTool({Pkzip, "int.zip", "old.txt"}, dir_).code, 0);
  std::string before = ReadFile(Path("int.zip"));
  { std::ofstream f(Path("huge.bin")); }
  fs::resize_file(Path("huge.bin"), 8ULL << 30);
  harness::Terminal t;
  if (GetParam().unnamedFiles)
    t.Start(Pkzip, {"-ex", "int.zip", "huge.bin"}, {}, dir_);
  else
    t.Start(Refusal, {"tmpfile", Pkzip, "-ex", "int.zip", "huge.bin"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("Deflating", 20000)) << t.Dump();
  t.Signal(SIGKILL);
  EXPECT_EQ(t.WaitExit(20000), 128 + SIGKILL);
  EXPECT_EQ(ReadFile(Path("int.zip")), before);
  std::vector<std::string> left = Entries();
  if (GetParam().unnamedFiles) {
    EXPECT_EQ(left, (std::vector<std::string>{"huge.bin", "int.zip", "old.txt"}));
  } else {
    // The leftover has a recognisable hidden name ...
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[0].rfind(".int.zip.pkzip-", 0), 0u) << left[0];
    EXPECT_EQ(left[0].size(), std::string(".int.zip.pkzip-").size() + 6);
  }
  // ... and the next run on the archive removes it.
  Write("new.txt", "new\n");
  Result r = GetParam().unnamedFiles
                 ? RunTool({Pkzip, "int.zip", "new.txt"}, dir_)
                 : RunTool({Refusal, "tmpfile", Pkzip, "int.zip", "new.txt"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"huge.bin", "int.zip", "new.txt", "old.txt"}));
  EXPECT_EQ(Members(Path("int.zip")), (std::vector<std::string>{"new.txt", "old.txt"}));
  EXPECT_TRUE(PassesTheOracles(Path("int.zip")));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledUpdate,
                         ::testing::Values(KillCase{"UnnamedFiles", true},
                                           KillCase{"NoUnnamedFiles", false}),
                         [](const ::testing::TestParamInfo<KillCase>& i) {
                           return std::string(i.param.name);
                         });
