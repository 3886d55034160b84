// PKUNZIP extracts and tests on every core: many members come out as
// Info-ZIP's unzip extracts them, the lines come in member order whatever
// order the workers finish in, a damaged member leaves nothing at its name
// while the others are extracted, -o replaces existing files, members that
// share a place on disk come out as in order, and the overall progress is
// written as plain lines when the output is not a terminal, and a replaced
// file stays what it was to whoever still holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/harness/harness.h"

namespace {

using namespace archive_tools;

// Content that deflates somewhat, different for every seed.
std::string Content(std::size_t size, unsigned seed) {
  std::string s;
  s.reserve(size);
  unsigned x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "word" + std::to_string((x >> 16) % 97) + ((x & 7) == 0 ? "\n" : " ");
  }
  s.resize(size);
  return s;
}

// Writes members d<k>/f<i>.txt of sizes from empty to past the size that is
// inflated whole (1 MiB), a few stored by Info-ZIP zip, into src/, and zips
// them with zip into a.zip. Returns the member names in archive order.
class ManyMembers : public ScratchTest {
 protected:
  void MakeArchive(int count) {
    static const std::size_t sizes[] = {0,       1, 17, 300, 4096, 65536, 200000, (1u << 20) + 3,
                                        3u << 20};
    for (int i = 0; i < count; ++i) {
      std::size_t size = sizes[i % 9];
      if (size > (1u << 20) && i >= 40) size = 5000;  // a few large ones only
      Write("src/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", Content(size, i));
    }
    Result z = RunTool({"zip", "-q", "-r", "../a.zip", "."}, Path("src"));
    ASSERT_EQ(z.code, 0) << z.all();
    // One stored member as well.
    Write("src/stored.bin", Content(3000, 999));
    z = RunTool({"zip", "-q", "-0", "../a.zip", "stored.bin"}, Path("src"));
    ASSERT_EQ(z.code, 0) << z.all();
    Result l = RunTool({"unzip", "-Z1", "a.zip"}, dir_);
    ASSERT_EQ(l.code, 0) << l.all();
    std::istringstream in(l.out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) names_.push_back(line);
  }
  // The member names of the lines that begin with verb, in order.
  static std::vector<std::string> NamesOfLines(const std::string& out,
                                               const std::vector<std::string>& verbs) {
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      for (const std::string& v : verbs) {
        std::size_t at = line.find(v);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + v.size());
        std::size_t end = rest.find("  ");
        names.push_back(end == std::string::npos ? rest : rest.substr(0, end));
        break;
      }
    }
    return names;
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> files;
    for (const std::string& n : names_)
      if (n.back() != '/') files.push_back(n);
    return files;
  }
  std::vector<std::string> names_;
};

TEST_F(ManyMembers, ComeOutAsUnzipExtractsThem) {
  MakeArchive(400);
  Result ours = RunTool({Pkunzip(), "-o", "a.zip", "ours/"}, dir_);
  ASSERT_EQ(ours.code, 0) << ours.all();
  Result theirs = RunTool({"unzip", "-q", "-o", "a.zip", "-d", "theirs"}, dir_);
  ASSERT_EQ(theirs.code, 0) << theirs.all();
  std::map<std::string, std::string> a = TreeOf("ours"), b = TreeOf("theirs");
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the two extractions differ";
  for (const auto& [name, content] : a)
    EXPECT_EQ(name.find(".pkunzip-"), std::string::npos) << name;
}

TEST_F(ManyMembers, LinesComeInMemberOrder) {
  MakeArchive(400);
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  ASSERT_EQ(t.code, 0) << t.all();
  EXPECT_EQ(NamesOfLines(t.out, {"Testing: "}), names_);
  EXPECT_NE(t.out.find("No errors detected in a.zip (" + std::to_string(names_.size()) +
                       " member(s) tested)"),
            std::string::npos)
      << t.out;
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  ASSERT_EQ(x.code, 0) << x.all();
  EXPECT_EQ(NamesOfLines(x.out, {"Inflating: ", "Extracting: "}), FileNames());
}

TEST_F(ManyMembers, WithoutOExistingFilesAreKeptAndNamedInOrder) {
  MakeArchive(200);
  ASSERT_EQ(RunTool({Pkunzip(), "a.zip", "out/"}, dir_).code, 0);
  std::vector<std::string> files = FileNames();
  // Every third file is changed: without -o and without a terminal, all
  // are kept as they are and named in member order.
  for (std::size_t i = 0; i < files.size(); i += 3) Write("out/" + files[i], "mine");
  Result x = RunTool({Pkunzip(), "a.zip", "out/"}, dir_);
  EXPECT_EQ(x.code, 0) << x.all();
  EXPECT_EQ(NamesOfLines(x.out, {"Skipping: "}).size(), files.size());
  std::vector<std::string> skipped = NamesOfLines(x.out, {"Skipping: "});
  for (std::string& s : skipped) s = s.substr(0, s.find(" (exists"));
  EXPECT_EQ(skipped, files);
  for (std::size_t i = 0; i < files.size(); i += 3)
    EXPECT_EQ(Read("out/" + files[i]), "mine") << files[i];
}

TEST_F(ManyMembers, OverExistingFilesWithO) {
  MakeArchive(300);
  ASSERT_EQ(RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_).code, 0);
  std::map<std::string, std::string> first = TreeOf("out");
  std::vector<std::string> files = FileNames();
  // Changed files, and one replaced by a link to a file outside: -o puts
  // the members back, and the link is replaced, never written through.
  for (std::size_t i = 0; i < files.size(); i += 4) Write("out/" + files[i], "changed");
  Write("outside.txt", "untouched");
  std::string linked = Path("out/" + files[1]);
  std::remove(linked.c_str());
  ASSERT_EQ(symlink(Path("outside.txt").c_str(), linked.c_str()), 0);
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  ASSERT_EQ(x.code, 0) << x.all();
  EXPECT_TRUE(TreeOf("out") == first) << "the second extraction differs from the first";
  EXPECT_EQ(Read("outside.txt"), "untouched");
}

// The same on a file system without unnamed files (members then written
// under a temporary name and renamed), through a driver that refuses
// O_TMPFILE: fresh, over existing files with -o (a link replaced, never
// written through), and a directory where a member's file would go.
class WithoutUnnamedFiles : public ManyMembers, public ::testing::WithParamInterface<bool> {
 protected:
  std::vector<std::string> Command(std::vector<std::string> args) const {
    if (GetParam())
      args.insert(args.begin(), {std::string(BKD_DRIVERS_DIR) + "/refusal_driver", "tmpfile"});
    return args;
  }
};

TEST_P(WithoutUnnamedFiles, FreshOverExistingAndADirectoryInTheWay) {
  MakeArchive(150);
  Result ours = RunTool(Command({Pkunzip(), "-o", "a.zip", "ours/"}), dir_);
  ASSERT_EQ(ours.code, 0) << ours.all();
  Result theirs = RunTool({"unzip", "-q", "-o", "a.zip", "-d", "theirs"}, dir_);
  ASSERT_EQ(theirs.code, 0) << theirs.all();
  EXPECT_TRUE(TreeOf("ours") == TreeOf("theirs")) << "the two extractions differ";
  std::vector<std::string> files = FileNames();
  for (std::size_t i = 0; i < files.size(); i += 5) Write("ours/" + files[i], "changed");
  Write("outside.txt", "untouched");
  std::string linked = Path("ours/" + files[2]);
  std::remove(linked.c_str());
  ASSERT_EQ(symlink(Path("outside.txt").c_str(), linked.c_str()), 0);
  std::string blocked = "ours/" + files[3];
  std::remove(Path(blocked).c_str());
  fs::create_directories(Path(blocked + "/inside"));
  Result again = RunTool(Command({Pkunzip(), "-o", "a.zip", "ours/"}), dir_);
  EXPECT_EQ(again.code, 1) << again.all();
  EXPECT_NE(again.err.find(files[3] + ": a directory of that name exists - skipped"),
            std::string::npos)
      << again.err;
  EXPECT_TRUE(fs::is_directory(Path(blocked + "/inside")));
  fs::remove_all(Path(blocked));
  fs::remove_all(Path("theirs/" + files[3]));
  EXPECT_TRUE(TreeOf("ours") == TreeOf("theirs")) << "the second extraction differs";
  EXPECT_EQ(Read("outside.txt"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WithoutUnnamedFiles, ::testing::Bool(), [](const auto& info) {
  return info.param ? "NoUnnamedFiles" : "UnnamedFiles";
});

// What a replaced file may still be to someone: -o gives each member a file
// of its own that no one else can tell from a new one, and whoever still
// holds the old file (a second name, a descriptor, a mapping) keeps its old
// content; a FIFO in the way is replaced, not opened.
struct HeldCase {
  const char* name;
  int how;  // 0 second name, 1 open descriptor, 2 mapping, 3 extended attribute, 4 FIFO
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplacedFile : public ScratchTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(ReplacedFile, KeepsWhatOthersHoldAndEveryMemberIsItsOwn) {
  const HeldCase& c = GetParam();
  std::vector<Member> members;
  const int count = 90;
  auto name = [](int i) { return "m/f" + std::to_string(i) + ".txt"; };
  auto old = [](int i) { return "old " + std::to_string(i) + std::string(3000, 'o'); };
  for (int i = 0; i < count; ++i) members.push_back(Stored(name(i), Content(1500 + 11 * i, i)));
  Write("a.zip", PlainArchive(members));
  for (int i = 0; i < count; ++i) Write("x/" + name(i), old(i));
  // Every third file is held; the files after it in the directory are
  // where a replaced file could turn up again.
  std::vector<int> fds;
  std::vector<void*> maps;
  for (int i = 0; i < count; i += 3) {
    std::string path = Path("x/" + name(i));
    if (c.how == 0) {
      ASSERT_EQ(link(path.c_str(), Path("x/keep" + std::to_string(i)).c_str()), 0);
    }
    if (c.how == 1 || c.how == 2) {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      if (c.how == 1) fds.push_back(fd);
      if (c.how == 2) {
        void* map = mmap(nullptr, old(i).size(), PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        maps.push_back(map);
        close(fd);
      }
    }
    if (c.how == 3 && setxattr(path.c_str(), "user.note", "mine", 4, 0) != 0) {
      GTEST_SKIP() << "no user extended attributes here";
    }
    if (c.how == 4) {
      std::remove(path.c_str());
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
  }
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "x/"}, dir_);
  EXPECT_EQ(x.code, 0) << x.all();
  for (int i = 0; i < count; ++i) {
    std::string path = Path("x/" + name(i));
    EXPECT_EQ(Read("x/" + name(i)), Content(1500 + 11 * i, i)) << name(i);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << name(i);
    EXPECT_EQ(listxattr(path.c_str(), nullptr, 0), 0) << name(i);
  }
  for (int k = 0, i = 0; i < count; ++k, i += 3) {
    std::string was = old(i);
    if (c.how == 0) {
      EXPECT_EQ(Read("x/keep" + std::to_string(i)), was) << i;
    }
    if (c.how == 1) {
      std::string seen(was.size() + 10, '\0');
      ssize_t n = pread(fds[k], seen.data(), seen.size(), 0);
      seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      EXPECT_EQ(seen, was) << i;
      close(fds[k]);
    }
    if (c.how == 2) {
      EXPECT_EQ(std::string(static_cast<const char*>(maps[k]), was.size()), was) << i;
      munmap(maps[k], was.size());
    }
  }
  for (const auto& [entry, content] : TreeOf("x/m"))
    EXPECT_EQ(entry.find(".pkunzip-"), std::string::npos) << entry;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedFile,
                         ::testing::Values(HeldCase{"SecondName", 0}, HeldCase{"OpenDescriptor", 1},
                                           HeldCase{"Mapping", 2}, HeldCase{"ExtendedAttribute", 3},
                                           HeldCase{"Fifo", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal without -o the questions come in member order, whatever
// the workers did meanwhile, and "a" answers for every member after it.
TEST_F(ScratchTest, OverwriteQuestionsComeInMemberOrder) {
  std::vector<Member> members;
  for (int i = 0; i < 200; ++i)
    members.push_back(Stored("m/f" + std::to_string(i) + ".txt", "new " + std::to_string(i)));
  Write("a.zip", PlainArchive(members));
  Write("x/m/f50.txt", "old");
  for (int i = 120; i < 200; ++i) Write("x/m/f" + std::to_string(i) + ".txt", "old");
  harness::Terminal t;
  t.Start(Pkunzip(), {"a.zip", "x/"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("m/f50.txt exists. Overwrite (y/n/a)?")) << t.Dump();
  t.Type("n");
  ASSERT_TRUE(t.WaitForAnywhere("m/f120.txt exists. Overwrite (y/n/a)?")) << t.Dump();
  t.Type("a");
  EXPECT_EQ(t.WaitExit(), 0) << t.Dump();
  EXPECT_EQ(Read("x/m/f50.txt"), "old");
  for (int i = 0; i < 200; ++i) {
    if (i == 50) continue;
    EXPECT_EQ(Read("x/m/f" + std::to_string(i) + ".txt"), "new " + std::to_string(i)) << i;
  }
}

// A member whose data are damaged, in the middle of many.
struct DamageCase {
  const char* name;
  std::uint16_t method;
  int how;  // 0 other data under the same CRC, 1 data cut short, 2 size too small
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class DamagedMember : public ScratchTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedMember, LeavesNothingAtItsNameAndTheOthersAreExtracted) {
  const DamageCase& c = GetParam();
  std::vector<Member> members;
  const int count = 120, bad = 60;
  for (int i = 0; i < count; ++i) {
    std::string name = "m/f" + std::to_string(i) + ".txt";
    std::string content = Content(2000 + 37 * i, i);
    Member m{HeaderFor(name, content, c.method), c.method == 8 ? Deflate(content) : content};
    if (i == bad) {
      if (c.how == 0) m.data[m.data.size() / 2] ^= 0x55;
      if (c.how == 1) {
        m.data.resize(m.data.size() / 2);
        m.header.compSize = static_cast<std::uint32_t>(m.data.size());
      }
      if (c.how == 2) m.header.size /= 2;
    }
    members.push_back(m);
  }
  Write("a.zip", PlainArchive(members));
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  EXPECT_EQ(x.code, 2) << x.all();
  EXPECT_NE(x.err.find("m/f" + std::to_string(bad) + ".txt: "), std::string::npos) << x.err;
  EXPECT_FALSE(Exists("out/m/f" + std::to_string(bad) + ".txt"));
  std::map<std::string, std::string> tree = TreeOf("out/m");
  EXPECT_EQ(tree.size(), static_cast<std::size_t>(count - 1));
  for (const auto& [name, content] : tree)
    EXPECT_EQ(name.find(".pkunzip-"), std::string::npos) << name;
  for (int i = 0; i < count; ++i) {
    if (i == bad) continue;
    EXPECT_EQ(Read("out/m/f" + std::to_string(i) + ".txt"), Content(2000 + 37 * i, i)) << i;
  }
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  EXPECT_EQ(t.code, 2) << t.all();
  EXPECT_NE(t.out.find("1 damaged member(s) in a.zip"), std::string::npos) << t.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedMember,
                         ::testing::Values(DamageCase{"stored_crc", 0, 0},
                                           DamageCase{"deflated_data", 8, 0},
                                           DamageCase{"deflated_cut", 8, 1},
                                           DamageCase{"deflated_size", 8, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Members that take the same place on disk (one name twice, a file where
// another member needs a directory) come out as extracting them in order.
TEST_F(ScratchTest, MembersSharingAPlaceComeOutAsInOrder) {
  std::vector<Member> members;
  for (int i = 0; i < 100; ++i)
    members.push_back(Stored("p/f" + std::to_string(i % 10) + ".txt", "v" + std::to_string(i)));
  members.push_back(Stored("q", "a file"));
  members.push_back(Stored("q/inner.txt", "needs q as a directory"));
  Write("a.zip", PlainArchive(members));
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(Read("out/p/f" + std::to_string(k) + ".txt"), "v" + std::to_string(90 + k));
  EXPECT_EQ(Read("out/q"), "a file");
  EXPECT_NE(x.err.find("q/inner.txt: "), std::string::npos) << x.all();
}

// True while the process's main thread is held up writing its standard
// output: /proc shows it in write(1, ...).
bool WritingStandardOutput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  std::string fd;
  return static_cast<bool>(in >> call >> fd) && call == SYS_write && fd == "0x1";
}

// Runs PKUNZIP with its output on a pipe that is not read until PKUNZIP has
// been held up on it for longer than the progress totals wait (1 s): the
// rest of its members then come with totals. Returns what it wrote.
Result RunReadingLate(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env = {}) {
  int out[2], err[2];
  Result r;
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    ExecTool(argv, cwd, env);
  }
  close(out[1]);
  close(err[1]);
  // Its members' lines come after the progress has started: once it is
  // seen held up on them, its run has lasted the delay a second later.
  std::chrono::steady_clock::time_point firstHeld{};
  auto heldUp = [&] {
    if (!WritingStandardOutput(pid)) return false;
    auto now = std::chrono::steady_clock::now();
    if (firstHeld == std::chrono::steady_clock::time_point{}) firstHeld = now;
    return now - firstHeld > std::chrono::milliseconds(1100);
  };
  EXPECT_TRUE(harness::WaitUntil(heldUp, 60000)) << "PKUNZIP never waited on its output";
  Collect(pid, out[0], err[0], r);
  return r;
}

TEST_F(ScratchTest, ProgressComesAsPlainLinesWhenNotATerminal) {
  // Far more member lines than a pipe holds.
  std::vector<Member> members;
  for (int i = 0; i < 6000; ++i)
    members.push_back(Stored("many/member" + std::to_string(i) + ".txt", Content(500, i)));
  Write("a.zip", PlainArchive(members));
  // Lines end in CR LF inside the DOS machine (run with a command tail, as
  // the front end runs it), in LF from a Linux shell.
  for (bool inside : {true, false})
    for (const char* sw : {"-t", "-o"}) {
      SCOPED_TRACE(inside ? "inside DOS" : "from a Linux shell");
      std::vector<std::string> argv = {Pkunzip(), sw, "a.zip"};
      if (std::string(sw) == "-o") argv.push_back("out/");
      std::vector<std::string> env;
      if (inside) env.push_back(std::string("BKD_COMMAND_TAIL=") + sw + " a.zip");
      Result r = RunReadingLate(argv, dir_, env);
      ASSERT_EQ(r.code, 0) << sw << "\n" << r.err;
      std::vector<std::string> totals;
      std::istringstream in(r.out);
      for (std::string line; std::getline(in, line);) {
        ASSERT_FALSE(line.empty()) << sw;
        if (inside) {
          EXPECT_EQ(line.back(), '\r') << sw << ": a line not ended by CR LF: " << line;
          line.pop_back();
        }
        EXPECT_EQ(line.find('\r'), std::string::npos) << sw << ": redrawn in place: " << line;
        if (line.rfind("   Total: ", 0) == 0) totals.push_back(line);
      }
      ASSERT_FALSE(totals.empty()) << sw << ": no progress line";
      EXPECT_NE(totals.back().find("6000 of 6000 members"), std::string::npos) << totals.back();
      EXPECT_NE(totals.back().find("100%"), std::string::npos) << totals.back();
    }
  // The listing that the front end reads never carries progress.
  Result v = RunReadingLate({Pkunzip(), "-v", "a.zip"}, dir_, {"BKD_COMMAND_TAIL= -v a.zip"});
  ASSERT_EQ(v.code, 0) << v.err;
  EXPECT_EQ(v.out.find("Total:"), std::string::npos);
  EXPECT_EQ(v.out.find("members,"), std::string::npos);
}

}  // namespace
