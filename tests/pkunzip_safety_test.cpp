// PKUNZIP.EXE on a shared host: extraction never runs through a symbolic
// link that stands in the target (a neighbour's planted link to a directory
// or file elsewhere), and an extracted file never writes through a link at
// its own name. The tool runs as a process on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

using Tree = std::map<std::string, std::string>;

struct LinkCase {
  const char* name;
  // Links planted in target: link path below target, what it points to.
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> directories;  // real directories made in target first
  std::vector<Member> members;
  std::vector<std::string> switches;
  int code;                          // PKUNZIP's exit code
  std::vector<std::string> refused;  // members named in a refusal
  Tree target;                       // the target afterwards
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkInTarget : public ScratchTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void RunCase(bool inside);
};

// The directory "outside" stands for a neighbour's or the user's own files
// that the archive must never reach. Both sides hold the rule: from a Linux
// shell, and inside the DOS machine (with the command tail the front end
// hands its children).
TEST_P(LinkInTarget, NothingIsWrittenThroughIt) {
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "inside DOS" : "from a Linux shell");
    TearDown();
    SetUp();
    RunCase(inside);
  }
}

void LinkInTarget::RunCase(bool inside) {
  const LinkCase& c = GetParam();
  Write("outside/keep.txt", "mine");
  fs::create_directories(Path("target"));
  for (const std::string& d : c.directories) fs::create_directories(Path("target/" + d));
  for (const auto& [link, to] : c.links)
    ASSERT_EQ(symlink(to.c_str(), Path("target/" + link).c_str()), 0) << link;
  Write("a.zip", PlainArchive(c.members));

  std::vector<std::string> argv = {Pkunzip()};
  argv.insert(argv.end(), c.switches.begin(), c.switches.end());
  argv.push_back("a.zip");
  argv.push_back("target/");
  std::vector<std::string> env;
  if (inside) {
    std::string tail;
    for (std::size_t k = 1; k < argv.size(); ++k) tail += " " + argv[k];
    env.push_back("BKD_COMMAND_TAIL=" + tail);
  }
  Result r = RunTool(argv, dir_, "", env);
  EXPECT_EQ(r.code, c.code) << r.all();
  for (const std::string& m : c.refused) {
    EXPECT_NE(r.err.find(m + ": "), std::string::npos) << m << "\n" << r.all();
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.all();
  }
  EXPECT_EQ(TreeOf("outside"), (Tree{{"keep.txt", "mine"}})) << r.all();
  EXPECT_EQ(TreeOf("target"), c.target) << r.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkInTarget,
    ::testing::Values(LinkCase{"DirectoryLinkInThePath",
                               {{"SUB", "../outside"}},
                               {},
                               {Stored("SUB/EVIL.TXT", "evil"), Stored("GOOD.TXT", "good")},
                               {"-o"},
                               1,
                               {"SUB/EVIL.TXT"},
                               {{"GOOD.TXT", "good"}, {"SUB", "-> ../outside"}}},
                      LinkCase{"DirectoryLinkDeeperDown",
                               {{"A/B", "../../outside"}},
                               {"A"},
                               {Stored("A/B/C/EVIL.TXT", "evil"), Stored("A/OK.TXT", "ok")},
                               {"-o"},
                               1,
                               {"A/B/C/EVIL.TXT"},
                               {{"A", "<dir>"}, {"A/B", "-> ../../outside"}, {"A/OK.TXT", "ok"}}},
                      LinkCase{"DirectoryMemberThroughALink",
                               {{"SUB", "../outside"}},
                               {},
                               {Stored("SUB/NEW/", ""), Stored("GOOD.TXT", "good")},
                               {"-o"},
                               1,
                               {"SUB/NEW/"},
                               {{"GOOD.TXT", "good"}, {"SUB", "-> ../outside"}}},
                      LinkCase{"LinkToAFileInThePath",
                               {{"F", "../outside/keep.txt"}},
                               {},
                               {Stored("F/x.txt", "evil"), Stored("GOOD.TXT", "good")},
                               {"-o"},
                               1,
                               {"F/x.txt"},
                               {{"GOOD.TXT", "good"}, {"F", "-> ../outside/keep.txt"}}},
                      // A link at the member's own name is replaced by the file, never
                      // written through; a dangling one as well.
                      LinkCase{
                          "LinkAtTheMembersName",
                          {{"EVIL.TXT", "../outside/keep.txt"}, {"NEW.TXT", "../outside/new.txt"}},
                          {},
                          {Stored("EVIL.TXT", "evil"), Stored("NEW.TXT", "new")},
                          {"-o"},
                          0,
                          {},
                          {{"EVIL.TXT", "evil"}, {"NEW.TXT", "new"}}},
                      LinkCase{"LinkAtTheMembersNameInASubdirectory",
                               {{"D/EVIL.TXT", "../../outside/keep.txt"}},
                               {"D"},
                               {Stored("D/EVIL.TXT", "evil")},
                               {"-o"},
                               0,
                               {},
                               {{"D", "<dir>"}, {"D/EVIL.TXT", "evil"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target the user names may itself be a link: it is the user's choice,
// and extraction goes where it points.
TEST_F(ScratchTest, ATargetNamedThroughALinkIsFollowed) {
  fs::create_directories(Path("real"));
  ASSERT_EQ(symlink("real", Path("named").c_str()), 0);
  Write("a.zip", PlainArchive({Stored("D/IN.TXT", "in"), Stored("TOP.TXT", "top")}));
  Result r = RunTool({Pkunzip(), "a.zip", "named/"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(TreeOf("real"), (Tree{{"D", "<dir>"}, {"D/IN.TXT", "in"}, {"TOP.TXT", "top"}}));
}

}  // namespace
