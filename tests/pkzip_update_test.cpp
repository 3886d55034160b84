// PKZIP's updates of an archive that is there: what PKUNZIP's reader refuses
// is refused before anything is rewritten, and the archive stays as it was
// to the byte; an archive split over several files is refused as not
// supported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One update as the user types it, on the archive a.zip in the scratch
// directory, which also holds the files 0, A.TXT and new.txt.
struct UpdateCase {
  const char* name;
  std::vector<std::string> args;
};

const UpdateCase Updates[] = {
    {"Add", {"a.zip", "new.txt"}},
    {"Delete", {"-d", "a.zip", "*.*"}},
    {"Move", {"-m", "a.zip", "new.txt"}},
    {"Update", {"-u", "a.zip", "new.txt", "0"}},
    {"Freshen", {"-f", "a.zip", "0", "A.TXT"}},
};

void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.name;
}

class PkzipUpdate : public ScratchTest {};

std::vector<std::string> PkzipArgs(const UpdateCase& u) {
  std::vector<std::string> args = {Pkzip()};
  args.insert(args.end(), u.args.begin(), u.args.end());
  return args;
}

// ---- What the reader refuses, no update takes -------------------------------

struct RefusedCase {
  const char* kind;  // of archive_tools::HostileZipBuilder
  const char* said;  // the reader's reason, named for the members
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.kind;
}

class Laundering : public PkzipUpdate,
                   public ::testing::WithParamInterface<std::tuple<RefusedCase, UpdateCase>> {};

TEST_P(Laundering, IsRefusedWithTheReadersMessageAndTheArchiveIsUntouched) {
  const RefusedCase& c = std::get<0>(GetParam());
  Write("build.py", HostileZipBuilder);
  Result b = RunTool({"python3", "build.py", c.kind, "a.zip"}, dir_);
  ASSERT_EQ(b.code, 0) << b.all();
  Write("0", "a file of the name of a member\n");
  Write("A.TXT", "another one\n");
  Write("new.txt", "a new file\n");
  std::string before = Read("a.zip");
  std::vector<std::string> entries = Entries();
  // The reader refuses it ...
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  ASSERT_EQ(t.code, 2) << t.all();
  // ... and so does every update, with the reader's words.
  Result r = RunTool(PkzipArgs(std::get<1>(GetParam())), dir_);
  EXPECT_EQ(r.code, 2) << r.all();
  EXPECT_TRUE(Contains(r.err, c.said)) << r.all();
  EXPECT_TRUE(Contains(r.err, "a.zip is damaged - not changed")) << r.all();
  EXPECT_TRUE(Read("a.zip") == before) << "the archive was rewritten: " << r.all();
  EXPECT_EQ(Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Laundering,
    ::testing::Combine(
        ::testing::Values(RefusedCase{"shared", "overlapped components (possible zip bomb)"},
                          RefusedCase{"quoted", "overlapped components (possible zip bomb)"},
                          RefusedCase{"stored", "overlapped components (possible zip bomb)"},
                          RefusedCase{"extra", "data run past the end of the members - refused"},
                          RefusedCase{"name", "local header names another member - refused"},
                          RefusedCase{"sizes", "local header gives other sizes - refused"}),
        ::testing::ValuesIn(Updates)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).kind) + "_" + std::get<1>(info.param).name;
    });

// ---- A split archive is not supported ------------------------------------------

class SplitArchive : public PkzipUpdate, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(SplitArchive, IsRefusedAsNotSupportedAndLeftAsItIs) {
  Write("big.bin", RandomBytes(200000, 7));
  Result z = RunTool({"zip", "-q", "-s", "64k", "a.zip", "big.bin"}, dir_);
  ASSERT_EQ(z.code, 0) << z.all();
  Write("0", "0\n");
  Write("A.TXT", "a\n");
  Write("new.txt", "new\n");
  std::string before = Read("a.zip");
  std::vector<std::string> entries = Entries();
  Result r = RunTool(PkzipArgs(GetParam()), dir_);
  EXPECT_EQ(r.code, 1) << r.all();
  EXPECT_TRUE(
      Contains(r.err, "a.zip is a split (multi-volume) archive - not supported, not changed"))
      << r.all();
  EXPECT_TRUE(Read("a.zip") == before);
  EXPECT_EQ(Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Updates, SplitArchive, ::testing::ValuesIn(Updates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PkzipUpdate, ASplitArchiveIsNotSupportedByTheReaderNorTheListing) {
  Write("big.bin", RandomBytes(200000, 7));
  ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "a.zip", "big.bin"}, dir_).code, 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{Pkunzip(), "-t", "a.zip"},
                                               {Pkunzip(), "-o", "a.zip", "out/"},
                                               {Pkunzip(), "-v", "a.zip"},
                                               {Pkzip(), "-v", "a.zip"}}) {
    Result r = RunTool(args, dir_);
    EXPECT_EQ(r.code, 1) << args[1] << ": " << r.all();
    EXPECT_TRUE(Contains(r.err, "a.zip is a split (multi-volume) archive - not supported"))
        << r.all();
  }
  EXPECT_FALSE(Exists("out"));
}

}  // namespace
