// PKZIP.EXE's members cut into blocks: each archive it writes is read back
// by Info-ZIP's unzip and by 7-Zip, at the block boundaries (BKD_PKZIP_BLOCK
// makes the blocks small), at every level; blocks deflated on their own
// and joined; a member whose head does not compress is still deflated;
// memory stays bounded whatever the input; a member past 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string Pkzip = archive_tools::Pkzip();
constexpr std::size_t Block = 4096;
const std::string SmallBlocks = "BKD_PKZIP_BLOCK=" + std::to_string(Block);

// Words in lines: text that deflates to about a third.
std::string TextOf(std::size_t bytes, unsigned seed) {
  static const char* const words[] = {"archive", "member", "block", "window", "deflate",   "stream",
                                      "the",     "of",     "and",   "drive",  "directory", "file"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < bytes) {
    s += words[rng() % 12];
    s += (rng() % 9 == 0) ? '\n' : ' ';
  }
  s.resize(bytes);
  return s;
}

using archive_tools::RandomBytes;

class BlockTest : public archive_tools::ScratchTest {
 protected:
  int Run(const std::vector<std::string>& argv, std::string* out = nullptr,
          const std::vector<std::string>& env = {}) {
    std::string o;
    int code = harness::RunCommand(argv, dir_, &o, env);
    if (out) *out = o;
    return code;
  }
  // unzip -t and 7zz t both pass the archive.
  void ExpectOraclesPass(const std::string& zip) {
    std::string out;
    EXPECT_EQ(Run({"unzip", "-t", Path(zip)}, &out), 0) << out;
    EXPECT_EQ(Run({"7zz", "t", Path(zip)}, &out), 0) << out;
  }
  // The member's method and compressed size as the archive records them.
  void MemberStat(const std::string& zip, const std::string& name, zip_stat_t* st) {
    int err = 0;
    zip_t* za = zip_open(Path(zip).c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    ASSERT_EQ(zip_stat(za, name.c_str(), 0, st), 0);
    zip_discard(za);
  }
};

// ---- Round trips at the block boundaries, at every level --------------------

struct Content {
  const char* name;
  std::string (*make)();
};

const Content Contents[] = {
    {"Empty", [] { return std::string(); }},
    {"OneByte", [] { return std::string("x"); }},
    {"ExactlyOneBlock", [] { return TextOf(Block, 1); }},
    {"OneBlockPlusOne", [] { return TextOf(Block + 1, 2); }},
    {"ManyBlocks", [] { return TextOf(37 * Block + 123, 3); }},
    {"IncompressibleBlockInTheMiddle",
     [] { return TextOf(3 * Block, 4) + RandomBytes(Block, 5) + TextOf(3 * Block + 7, 6); }},
    {"AllIncompressible", [] { return RandomBytes(5 * Block + 99, 7); }},
    {"LongerThanAStoredBlock", [] { return RandomBytes(70000, 8); }},
};

const char* const Levels[] = {"-ex", "", "-es"};

class BlockRoundTrip : public BlockTest,
                       public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(BlockRoundTrip, UnzipAnd7zipReadTheMemberBack) {
  const Content& c = Contents[std::get<0>(GetParam())];
  const char* level = Levels[std::get<1>(GetParam())];
  std::string data = c.make();
  // A member of 70,000 bytes crosses a stored block's limit in one block.
  std::vector<std::string> env = {
      std::string(c.name) == "LongerThanAStoredBlock" ? "BKD_PKZIP_BLOCK=100000" : SmallBlocks};
  Write("member.bin", data);
  std::vector<std::string> argv = {Pkzip};
  if (*level) argv.push_back(level);
  argv.insert(argv.end(), {Path("out.zip"), "member.bin"});
  std::string out;
  ASSERT_EQ(Run(argv, &out, env), 0) << out;
  ExpectOraclesPass("out.zip");
  std::string extracted;
  ASSERT_EQ(Run({"unzip", "-p", Path("out.zip"), "member.bin"}, &extracted), 0);
  EXPECT_EQ(extracted.size(), data.size());
  EXPECT_TRUE(extracted == data) << "the member read back differs";
  zip_stat_t st;
  ASSERT_NO_FATAL_FAILURE(MemberStat("out.zip", "member.bin", &st));
  // Through blocks a member is always one deflate stream; stored blocks
  // inside it keep incompressible data at its size.
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LE(st.comp_size, data.size() + 5 * (data.size() / 65535 + 1) * (data.size() / Block + 1));
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const names[] = {"Maximum", "Normal", "Fast"};
  return std::string(Contents[std::get<0>(info.param)].name) + "_" + names[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BlockRoundTrip,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(std::size(Contents))),
                                            ::testing::Range(0, 3)),
                         CaseName);

// Several members in blocks, among whole ones, in one archive.
TEST_F(BlockTest, MembersInBlocksBesideWholeMembers) {
  Write("a.txt", TextOf(3 * 1024 * 1024 + 17, 11));  // three blocks and a bit
  Write("b.txt", TextOf(1000, 12));                  // one small member
  Write("c.bin", RandomBytes(2 * 1024 * 1024, 13));
  Write("d.txt", "");
  std::string out;
  ASSERT_EQ(Run({Pkzip, "-ex", Path("m.zip"), "a.txt", "b.txt", "c.bin", "d.txt"}, &out), 0) << out;
  ExpectOraclesPass("m.zip");
  ASSERT_EQ(Run({"unzip", "-q", "-d", Path("x"), Path("m.zip")}, &out), 0) << out;
  for (const char* f : {"a.txt", "b.txt", "c.bin", "d.txt"})
    EXPECT_TRUE(Read(std::string("x/") + f) == Read(f)) << f;
}

// Each block is deflated on its own (no block is primed with the one
// before it) and the blocks join into one stream: data that repeats within
// a block still shrinks, and a block that repeats the one before it costs
// its own bytes again, never more than stored.
TEST_F(BlockTest, BlocksAreDeflatedOnTheirOwnAndJoined) {
  std::string piece = RandomBytes(Block, 21);
  std::string data;
  for (int i = 0; i < 64; ++i) data += piece;
  Write("repeat.bin", data);
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::uint64_t atMost;
  };
  const std::vector<Case> cases = {
      {"1 MiB blocks", {}, 3 * Block},
      {"blocks of one piece", {SmallBlocks}, 64 * (Block + 5) + 5},
  };
  for (const Case& c : cases) {
    std::string out;
    fs::remove(Path("r.zip"));
    ASSERT_EQ(Run({Pkzip, Path("r.zip"), "repeat.bin"}, &out, c.env), 0) << c.what << out;
    ExpectOraclesPass("r.zip");
    zip_stat_t st;
    ASSERT_NO_FATAL_FAILURE(MemberStat("r.zip", "repeat.bin", &st));
    EXPECT_LE(st.comp_size, c.atMost) << c.what;
  }
}

// A member that starts with 4 MiB that do not compress is deflated all the
// same, to about zip -9's size (it was stored whole on a look at its head).
TEST_F(BlockTest, IncompressibleHeadDoesNotStoreTheMember) {
  {
    std::ofstream f(Path("head.bin"), std::ios::binary);
    f << RandomBytes(4 << 20, 31);
    for (int i = 0; i < 68; ++i) f << TextOf(1 << 20, 100 + static_cast<unsigned>(i));
  }
  std::string out;
  ASSERT_EQ(Run({Pkzip, "-ex", Path("ours.zip"), "head.bin"}, &out), 0) << out;
  ExpectOraclesPass("ours.zip");
  ASSERT_EQ(Run({"zip", "-q", "-9", Path("theirs.zip"), "head.bin"}, &out), 0) << out;
  auto ours = fs::file_size(Path("ours.zip"));
  auto theirs = fs::file_size(Path("theirs.zip"));
  EXPECT_LE(static_cast<double>(ours), 1.01 * static_cast<double>(theirs))
      << ours << " against zip -9's " << theirs;
}

// A member whose data cannot be read while the archive is written (here
// PKZIP's own /proc/self/mem, which opens but fails to read at offset 0) is
// named with the reason, and nothing is created.
TEST_F(BlockTest, MemberThatCannotBeReadIsNamedWithTheReason) {
  std::string out;
  EXPECT_EQ(Run({Pkzip, Path("m.zip"), "/proc/self/mem"}, &out), 4) << out;
  EXPECT_NE(out.find("cannot read proc/self/mem: Input/output error"), std::string::npos) << out;
  EXPECT_NE(out.find("archive not created"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Path("m.zip")));
}

// ---- Memory ----------------------------------------------------------------------

// Runs PKZIP with output thrown away; its exit code and peak memory in KiB.
int RunMeasured(const std::vector<std::string>& argv, const std::string& cwd, long* maxKiB,
                bool oneCore = false) {
  pid_t pid = fork();
  if (pid == 0) {
    if (oneCore) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  *maxKiB = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 64 MiB and 8 MiB for each core PKZIP may use.
long MemoryLimitKiB() {
  cpu_set_t cpus;
  long n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return (64 + 8 * n) * 1024;
}

void MakeSparse(const std::string& path, std::uint64_t size) {
  { std::ofstream f(path, std::ios::binary); }
  fs::resize_file(path, size);
}

TEST_F(BlockTest, MemoryStaysBoundedForOneHugeFile) {
  MakeSparse(Path("huge.bin"), 3ULL << 30);
  long kib = 0;
  ASSERT_EQ(RunMeasured({Pkzip, "-es", Path("h.zip"), "huge.bin"}, dir_, &kib), 0);
  EXPECT_LE(kib, MemoryLimitKiB());
}

TEST_F(BlockTest, MemoryStaysBoundedForManyLargeFiles) {
  fs::create_directory(Path("many"));
  for (int i = 0; i < 120; ++i) MakeSparse(Path("many/f" + std::to_string(i)), 6ULL << 20);
  long kib = 0;
  ASSERT_EQ(RunMeasured({Pkzip, "-es", Path("many.zip"), "many"}, dir_, &kib), 0);
  EXPECT_LE(kib, MemoryLimitKiB());
}

// The address sanitizer keeps books on every block it hands out, several
// times a tiny member's own memory, so that bound holds only without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool TinyBlocksMeasurable = false;
#else
constexpr bool TinyBlocksMeasurable = true;
#endif

// 64 MiB and 8 MiB for the one core, and what the central directory of
// the members needs: about 100 bytes a member beside its name.
long TinyLimitKiB(std::size_t members, std::size_t nameBytes) {
  return (64 + 8) * 1024 + static_cast<long>((members * 100 + nameBytes) / 1024);
}

// Many tiny files on one core, written and then updated: memory follows
// the work in flight and the central directory, not a copy of every member.
TEST_F(BlockTest, MemoryOfManyTinyMembersIsTheirDirectory) {
  constexpr int Files = 60000;
  std::size_t nameBytes = 0;
  for (int i = 0; i < Files; ++i) {
    std::string name = "t/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt";
    if (i % 1000 == 0) fs::create_directories(Path(name).substr(0, Path(name).rfind('/')));
    std::ofstream(Path(name), std::ios::binary) << TextOf(20 + i % 200, static_cast<unsigned>(i));
    nameBytes += name.size();
  }
  struct Step {
    const char* what;
    std::vector<std::string> argv;
  };
  const std::vector<Step> steps = {
      {"create", {Pkzip, "-ex", Path("t.zip"), "t"}},
      {"update", {Pkzip, "-u", Path("t.zip"), "t"}},
      {"add again", {Pkzip, "-es", Path("t.zip"), "t"}},
  };
  for (const Step& step : steps) {
    long kib = 0;
    ASSERT_EQ(RunMeasured(step.argv, dir_, &kib, true), 0) << step.what;
    if (TinyBlocksMeasurable) {
      EXPECT_LE(kib, TinyLimitKiB(Files, nameBytes)) << step.what;
    }
  }
  ExpectOraclesPass("t.zip");
}

// ---- Past 4 GiB (long: labelled "long" in CTest) ------------------------------

TEST_F(BlockTest, HugeSparseMemberPastFourGiB) {
  // Not a whole number of blocks, with a few bytes of data among the holes.
  const std::uint64_t size = (4ULL << 30) + (1 << 20) + 12345;
  MakeSparse(Path("sparse.bin"), size);
  {
    std::fstream f(Path("sparse.bin"), std::ios::in | std::ios::out | std::ios::binary);
    for (std::uint64_t at : {std::uint64_t{1000}, std::uint64_t{3ULL << 30}, size - 10}) {
      f.seekp(static_cast<std::streamoff>(at));
      f << "data here";
    }
  }
  std::string out;
  ASSERT_EQ(Run({Pkzip, "-es", Path("s.zip"), "sparse.bin"}, &out), 0) << out;
  ExpectOraclesPass("s.zip");
  zip_stat_t st;
  ASSERT_NO_FATAL_FAILURE(MemberStat("s.zip", "sparse.bin", &st));
  EXPECT_EQ(st.size, size);
}

}  // namespace
