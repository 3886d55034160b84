// What PKUNZIP makes of the archives peers write, beside what unzip makes of
// them: directories with their stored mode and time (set once their
// contents are in), or the umask's for those made on DOS; PKZIP's own empty
// directories; symbolic links with their stored targets. Each archive is
// made by the peer that makes that kind (zip, 7zz, Python's zipfile, our
// PKZIP), and both extractions run under the same umask. -t and -v show
// links as links; where the file system has no links, each is a named skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive_tools.h"

namespace {

using namespace archive_tools;

const std::string Refusal = std::string(BKD_DRIVERS_DIR) + "/refusal_driver";

// Shell lines that make src/ (run in the scratch directory).
const char DirectoriesTree[] =
    "mkdir -p src/a700/in src/b777 src/c2775/sub src/d500 src/e0755/empty && "
    "echo one > src/a700/in/f && echo two > src/d500/g && echo three > src/c2775/sub/h && "
    "chmod 700 src/a700 && chmod 777 src/b777 && chmod 2775 src/c2775 && chmod 750 src/e0755/empty "
    "&& "
    "touch -d '2020-01-02 03:04:05' src/a700 src/a700/in src/b777 src/c2775 src/c2775/sub "
    "src/d500 src/e0755/empty && touch -d '2019-07-08 09:10:11' src/e0755 && chmod 500 src/d500";
const char LinksTree[] =
    "mkdir -p src/dir && echo data > src/file && ln -s file src/rel && ln -s dir src/todir && "
    "ln -s /etc/passwd src/abs && ln -s nowhere src/dangling && ln -s ../../up src/dir/up && "
    "touch -d '2021-02-03 04:05:06' src/file src/dir";

// Python's zipfile: directories made on DOS (plain and read-only) with a
// file inside, and links made on Unix.
const char ZipfileScript[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
def put(name, data, system, attr):
    i = zipfile.ZipInfo(name, (2019, 5, 6, 7, 8, 10))
    i.create_system = system
    i.external_attr = attr
    z.writestr(i, data)
if sys.argv[2] == 'dos':
    put('dosdir/', b'', 0, 0x10)
    put('dosdir/f.txt', b'hi', 0, 0x20)
    put('rodir/', b'', 0, 0x11)
    put('rodir/g.txt', b'ho', 0, 0x21)
else:
    put('target.txt', b't', 3, 0o100644 << 16)
    put('link', b'target.txt', 3, 0o120777 << 16)
    put('deep/link', b'../target.txt', 3, 0o120777 << 16)
z.close()
)PY";

struct PeerCase {
  const char* name;
  std::string make;  // shell lines that make a.zip from nothing (PKZIP: ours)
  const char* umask;
  // Every directory member comes back as it is in the scratch directory
  // (less set-group-ID): PKZIP puts a directory after the ones below it,
  // and unzip then leaves out its mode and time.
  bool directoriesAsStored = false;
};

void PrintTo(const PeerCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class PeerArchives : public ScratchTest, public ::testing::WithParamInterface<PeerCase> {
 protected:
  // Runs a shell line in the scratch directory.
  Result Shell(const std::string& line) { return RunTool({"sh", "-c", line}, dir_); }
  // An entry: type, mode (within mask) and time (a link: its target), and
  // a file's content.
  std::string DescribeOne(const std::string& rel, const std::string& content,
                          unsigned mask = 07777) {
    struct stat st;
    if (lstat(Path(rel).c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return content;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04o %lld ", static_cast<unsigned>(st.st_mode & mask),
                  static_cast<long long>(st.st_mtime));
    return buf + (S_ISDIR(st.st_mode) ? std::string("<dir>") : content);
  }
  // Every entry below rel, described.
  std::map<std::string, std::string> Described(const std::string& rel) {
    std::map<std::string, std::string> out;
    for (const auto& [name, content] : TreeOf(rel))
      out[name] = DescribeOne(rel + "/" + name, content);
    return out;
  }
  // The names of a.zip's directory members, without their slash.
  std::set<std::string> DirectoryMembers() {
    Result names = RunTool({"zipinfo", "-1", "a.zip"}, dir_);
    std::istringstream lines(names.out);
    std::set<std::string> dirs;
    for (std::string n; std::getline(lines, n);)
      if (!n.empty() && n.back() == '/') dirs.insert(n.substr(0, n.size() - 1));
    return dirs;
  }
  // The directory members of a.zip as they are in the scratch directory.
  void DirectoriesAsStored(std::map<std::string, std::string>* expected) {
    for (const std::string& n : DirectoryMembers()) (*expected)[n] = DescribeOne(n, "", 0777);
  }
  // A directory that is no member of a.zip is made by the extraction, at
  // the time of each run: its mode is compared, not its time.
  void ImplicitTimesLeftOut(std::map<std::string, std::string>* described) {
    std::set<std::string> members = DirectoryMembers();
    for (auto& [name, what] : *described)
      if (what.size() > 5 && what.compare(what.size() - 5, 5, "<dir>") == 0 && !members.count(name))
        what = what.substr(0, 5) + "<dir>";
  }
};

TEST_P(PeerArchives, ComeOutAsUnzipMakesThem) {
  const PeerCase& c = GetParam();
  Write("zipfile.py", ZipfileScript);
  std::string make = c.make;
  std::size_t at = make.find("PKZIP");
  if (at != std::string::npos) make.replace(at, 5, Quoted(Pkzip()));
  Result m = Shell(make);
  ASSERT_EQ(m.code, 0) << m.all();
  std::string umask = std::string("umask ") + c.umask + " && ";
  Result ours = Shell(umask + "mkdir ours && " + Quoted(Pkunzip()) + " a.zip ours/");
  EXPECT_EQ(ours.code, 0) << ours.all();
  Result theirs = Shell(umask + "unzip -q a.zip -d theirs");
  ASSERT_EQ(theirs.code, 0) << theirs.all();
  std::map<std::string, std::string> expected = Described("theirs");
  ASSERT_FALSE(expected.empty());
  if (c.directoriesAsStored) DirectoriesAsStored(&expected);
  std::map<std::string, std::string> made = Described("ours");
  ImplicitTimesLeftOut(&made);
  ImplicitTimesLeftOut(&expected);
  EXPECT_EQ(made, expected);
  // So that the scratch directory can be removed.
  Shell("chmod -R u+rwx ours theirs src 2>/dev/null; true");
}

const std::string Directories = std::string(DirectoriesTree) + " && cd src && zip -qr ../a.zip .";
const std::string Links = std::string(LinksTree) + " && cd src && zip -qry ../a.zip .";
const std::string SevenLinks =
    std::string(LinksTree) + " && cd src && 7zz a -bd -tzip -snl ../a.zip . >/dev/null";
const std::string OurDirectories = std::string(DirectoriesTree) + " && PKZIP a.zip src >/dev/null";

INSTANTIATE_TEST_SUITE_P(
    Made, PeerArchives,
    ::testing::Values(PeerCase{"ZipDirectories", Directories, "022"},
                      PeerCase{"ZipDirectoriesUmask077", Directories, "077"},
                      PeerCase{"ZipfileDosDirectories", "python3 zipfile.py a.zip dos", "022"},
                      PeerCase{"ZipfileDosDirectoriesUmask027", "python3 zipfile.py a.zip dos",
                               "027"},
                      PeerCase{"PkzipEmptyDirectories", OurDirectories, "022", true},
                      PeerCase{"ZipLinks", Links, "022"},
                      PeerCase{"SevenZipLinks", SevenLinks, "022"},
                      PeerCase{"ZipfileLinks", "python3 zipfile.py a.zip links", "022"}),
    [](const auto& info) { return std::string(info.param.name); });

// An archive whose links point out of the target and whose later members
// go through them or take their names: the links are made, nothing is ever
// written through one, -t names each with its target and -v marks it.
const char HostileLinks[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
def put(name, data, mode):
    i = zipfile.ZipInfo(name, (2019, 5, 6, 7, 8, 10))
    i.create_system = 3
    i.external_attr = mode << 16
    z.writestr(i, data)
put('out', b'../outside', 0o120777)
put('out/evil.txt', b'evil', 0o100644)
put('keep', b'../outside/keep.txt', 0o120777)
put('keep', b'replaced', 0o100644)
put('here', b'plain.txt', 0o120777)
put('plain.txt', b'plain', 0o100644)
z.close()
)PY";

class LinkMembers : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Write("links.py", HostileLinks);
    Write("outside/keep.txt", "mine");
    Result m = RunTool({"python3", "links.py", "a.zip"}, dir_);
    ASSERT_EQ(m.code, 0) << m.all();
  }
};

TEST_F(LinkMembers, NothingIsWrittenThroughThemAndTheyShowAsLinks) {
  Result x = RunTool({Pkunzip(), "-o", "a.zip", "target/"}, dir_);
  EXPECT_EQ(x.code, 1) << x.all();
  EXPECT_NE(x.err.find("out/evil.txt: runs through the symbolic link out - refused"),
            std::string::npos)
      << x.all();
  EXPECT_EQ(TreeOf("outside"), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
  EXPECT_EQ(TreeOf("target"), (std::map<std::string, std::string>{{"here", "-> plain.txt"},
                                                                  {"keep", "replaced"},
                                                                  {"out", "-> ../outside"},
                                                                  {"plain.txt", "plain"}}));
  Result t = RunTool({Pkunzip(), "-t", "a.zip"}, dir_);
  EXPECT_EQ(t.code, 0) << t.all();
  EXPECT_NE(t.out.find("Testing: out -> ../outside  OK"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Testing: here -> plain.txt  OK"), std::string::npos) << t.out;
  Result v = RunTool({Pkunzip(), "-v", "a.zip"}, dir_);
  EXPECT_NE(v.out.find(" ---l  here\n"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find(" ---a  plain.txt\n"), std::string::npos) << v.out;
}

// Where the file system has no links (here the driver makes every symlinkat
// fail as FAT does), each link member is a named skip and the rest comes out.
TEST_F(LinkMembers, WithoutLinksEachIsANamedSkip) {
  Result x = RunTool({Refusal, "symlink", Pkunzip(), "-o", "a.zip", "target/"}, dir_);
  EXPECT_EQ(x.code, 1) << x.all();
  for (const char* link : {"out", "here"})
    EXPECT_NE(x.err.find(std::string(link) +
                         ": symbolic link - not extracted: the file system has none here"),
              std::string::npos)
        << x.all();
  EXPECT_EQ(Read("target/plain.txt"), "plain");
  EXPECT_EQ(Read("target/out/evil.txt"), "evil");
  EXPECT_EQ(Read("target/keep"), "replaced");
  EXPECT_EQ(TreeOf("outside"), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
}

}  // namespace
