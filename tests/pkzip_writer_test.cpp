// PKZIP.EXE's output writer gathers writes in a buffer and mends local
// headers inside it or on the file: archives of members around the buffer's
// size, of many tiny members, and updated ones are read back by unzip and
// 7-Zip byte for byte. A member whose local header cannot be read makes
// PKZIP call the archive damaged instead of taking a wrong time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstddef>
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
constexpr std::size_t MiB = 1 << 20;

using archive_tools::RandomBytes;

class WriterTest : public archive_tools::ScratchTest {
 protected:
  int Run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    std::string o;
    int code = harness::RunCommand(argv, dir_, &o);
    if (out) *out = o;
    return code;
  }
  // unzip -t and 7zz t pass the archive, and unzip gives back every file.
  void ExpectReadBack(const std::string& zip, const std::vector<std::string>& names) {
    std::string out;
    EXPECT_EQ(Run({"unzip", "-t", Path(zip)}, &out), 0) << out;
    EXPECT_EQ(Run({"7zz", "t", Path(zip)}, &out), 0) << out;
    fs::create_directory(Path("x"));
    ASSERT_EQ(Run({"unzip", "-qq", "-o", Path(zip), "-d", Path("x")}, &out), 0) << out;
    for (const std::string& n : names) EXPECT_TRUE(Read("x/" + n) == Read(n)) << n;
    fs::remove_all(Path("x"));
  }
};

// Member sizes at the edges of the buffer: a header written before the
// buffer went out is mended on the file, one still buffered in place.
const std::vector<std::vector<std::size_t>> SizeSets = {
    {0},
    {1},
    {MiB - 100, 1},
    {MiB, 0, MiB + 1},
    {MiB + 1, MiB - 1, 3 * MiB + 7},
    {100, 2 * MiB, 100, MiB - 31},
};

TEST_F(WriterTest, MembersAroundTheBufferSizeReadBack) {
  unsigned seed = 1;
  for (const auto& sizes : SizeSets) {
    std::vector<std::string> names;
    std::vector<std::string> argv = {Pkzip, "-es", Path("a.zip")};
    for (std::size_t s : sizes) {
      std::string n = "f" + std::to_string(names.size()) + ".bin";
      Write(n, RandomBytes(s, seed++));
      names.push_back(n);
      argv.push_back(n);
    }
    std::string out;
    ASSERT_EQ(Run(argv, &out), 0) << out;
    ExpectReadBack("a.zip", names);
    fs::remove(Path("a.zip"));
    for (const std::string& n : names) fs::remove(Path(n));
  }
}

TEST_F(WriterTest, ManyTinyMembersAndAnUpdateReadBack) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string n = "d" + std::to_string(i % 7) + "/t" + std::to_string(i) + ".txt";
    Write(n,
          "line " + std::to_string(i) + "\n" + RandomBytes(static_cast<std::size_t>(i % 300), i));
    names.push_back(n);
  }
  std::string out;
  std::vector<std::string> argv = {Pkzip, "-ex", Path("a.zip")};
  for (int d = 0; d < 7; ++d) argv.push_back("d" + std::to_string(d));
  ASSERT_EQ(Run(argv, &out), 0) << out;
  ExpectReadBack("a.zip", names);
  // Adding to the archive copies its members and writes new ones after.
  Write("late.bin", RandomBytes(MiB + 5, 99));
  names.push_back("late.bin");
  ASSERT_EQ(Run({Pkzip, Path("a.zip"), "late.bin"}, &out), 0) << out;
  ExpectReadBack("a.zip", names);
}

// An archive with no extended timestamps (so the time is looked for in the
// local header too) whose first local header claims extra fields past the
// end of the file.
void DamageLocalHeader(const std::string& zip) {
  std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(28);
  f.write("\xff\xff", 2);
}

struct DamagedCase {
  const char* what;
  std::vector<std::string> args;  // after PKZIP.EXE; the archive is a.zip
};

TEST_F(WriterTest, UnreadableLocalHeaderIsReportedAsDamaged) {
  const std::vector<DamagedCase> cases = {
      {"listing", {"-v", "a.zip"}},
      {"update", {"-u", "a.zip", "f.txt"}},
      {"freshen", {"-f", "a.zip", "f.txt"}},
  };
  for (const DamagedCase& c : cases) {
    Write("f.txt", "some text\n");
    Write("g.txt", "more text\n");
    std::string out;
    ASSERT_EQ(Run({"zip", "-q", "-X", Path("a.zip"), "f.txt", "g.txt"}, &out), 0) << out;
    // The file is older than its member, so an update would keep it.
    struct utimbuf old = {1000000000, 1000000000};
    utime(Path("f.txt").c_str(), &old);
    DamageLocalHeader(Path("a.zip"));
    std::string before = Read("a.zip");
    std::vector<std::string> argv = {Pkzip};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(argv, &out), 2) << c.what << "\n" << out;
    EXPECT_NE(out.find("damaged"), std::string::npos) << c.what << "\n" << out;
    EXPECT_TRUE(Read("a.zip") == before) << c.what;
    fs::remove(Path("a.zip"));
  }
}

}  // namespace
