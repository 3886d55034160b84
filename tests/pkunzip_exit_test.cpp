// PKUNZIP's exit codes: one small table, the same in testing (-t),
// extraction (-o, none) and listing (-v): 0 all done, 1 a member skipped or
// not found, 2 the archive or a member damaged, 3 a bad switch or a missing
// archive or list, 4 writing failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

struct ExitCase {
  const char* name;
  std::string archive;            // bytes of a.zip ("" for none)
  std::vector<std::string> args;  // after the switch: archive, names
  int test, extract, list;        // the codes of -t, -o into out/, -v
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Good() {
  return PlainArchive({Stored("A.TXT", "a"), Stored("B.TXT", "b")});
}

// An archive whose second member's data no longer match its CRC.
std::string BadCrc() {
  Member m = Stored("B.TXT", "b");
  m.data = "c";
  return PlainArchive({Stored("A.TXT", "a"), m});
}

class PkunzipExitCode : public ScratchTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(PkunzipExitCode, IsTheSameInEveryMode) {
  const ExitCase& c = GetParam();
  if (!c.archive.empty()) Write("a.zip", c.archive);
  auto run = [&](std::vector<std::string> front) {
    std::vector<std::string> argv = {Pkunzip()};
    argv.insert(argv.end(), front.begin(), front.end());
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    return RunTool(argv, dir_);
  };
  Result t = run({"-t"});
  EXPECT_EQ(t.code, c.test) << t.all();
  Result v = run({"-v"});
  EXPECT_EQ(v.code, c.list) << v.all();
  std::vector<std::string> argv = {Pkunzip(), "-o"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  if (!c.args.empty()) argv.insert(argv.begin() + 3, "out/");
  Result x = RunTool(argv, dir_);
  EXPECT_EQ(x.code, c.extract) << x.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PkunzipExitCode,
    ::testing::Values(ExitCase{"AllDone", Good(), {"a.zip"}, 0, 0, 0},
                      ExitCase{"NamedMemberNotThere", Good(), {"a.zip", "A.TXT", "C.TXT"}, 1, 1, 1},
                      ExitCase{"CrcError", BadCrc(), {"a.zip"}, 2, 2, 0},
                      ExitCase{"NoZipArchive", "just text, no archive\n", {"a.zip"}, 2, 2, 2},
                      ExitCase{"ArchiveNotThere", "", {"a.zip"}, 3, 3, 3},
                      ExitCase{"ListFileNotThere", Good(), {"a.zip", "@none.lst"}, 3, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScratchTest, ABadSwitchIsAUsageError) {
  Write("a.zip", Good());
  Result r = RunTool({Pkunzip(), "-q", "a.zip"}, dir_);
  EXPECT_EQ(r.code, 3) << r.all();
}

// An existing file and no terminal to ask: the file is kept, as extraction
// without -o promises; the others are extracted; no fault.
TEST_F(ScratchTest, AnExistingFileKeptWithoutATerminalIsNoFault) {
  Write("a.zip", Good());
  Write("out/A.TXT", "mine");
  Result r = RunTool({Pkunzip(), "a.zip", "out/"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_NE(r.out.find("Skipping: A.TXT (exists; use -o to replace)"), std::string::npos)
      << r.all();
  EXPECT_EQ(Read("out/A.TXT"), "mine");
  EXPECT_EQ(Read("out/B.TXT"), "b");
}

// A file stands where a member's directory belongs: that member is
// skipped, a warning, the others extracted.
TEST_F(ScratchTest, AFileWhereADirectoryBelongsIsAWarning) {
  Write("a.zip", PlainArchive({Stored("D/IN.TXT", "in"), Stored("S.TXT", "s")}));
  Write("out/D", "a file");
  Result r = RunTool({Pkunzip(), "-o", "a.zip", "out/"}, dir_);
  EXPECT_EQ(r.code, 1) << r.all();
  EXPECT_NE(r.err.find("D/IN.TXT: cannot make directory D: a file of that name exists"),
            std::string::npos)
      << r.all();
  EXPECT_EQ(TreeOf("out"), (std::map<std::string, std::string>{{"D", "a file"}, {"S.TXT", "s"}}))
      << r.all();
}

// Writing fails (the file size limit stands in for a full disk): exit 4,
// the member named, no partial file left.
TEST_F(ScratchTest, AFailedWriteIsExitFour) {
  Write("a.zip",
        PlainArchive({Stored("BIG.TXT", std::string(64 * 1024, 'x')), Stored("S.TXT", "s")}));
  Result r = RunTool(
      {"bash", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" -o a.zip out/", Pkunzip()}, dir_);
  EXPECT_EQ(r.code, 4) << r.all();
  EXPECT_NE(r.err.find("BIG.TXT: cannot write"), std::string::npos) << r.all();
  EXPECT_EQ(TreeOf("out"), (std::map<std::string, std::string>{{"S.TXT", "s"}})) << r.all();
}

}  // namespace
