// PKZIP and PKUNZIP started from a Linux shell are Linux programs: their
// paths are host paths as the shell gives them (relative to the shell's
// directory), a word that begins with a mapped drive letter and a colon is
// still a DOS path, they work from any directory with or without
// BKD_DRIVES, their lines end in LF, and -c into a pipe writes the members'
// bytes as they are. Run by our COMMAND.COM they stay inside the DOS
// machine: DOS paths, the listing's and -c's text with CR LF. Everything
// here lies below /tmp, outside the user's home directory, and HOME points
// at a directory of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/job_scenario.h"

namespace {

using namespace archive_tools;

// Where the shell stands and which map it has.
enum class Place {
  InHome,     // in $HOME/proj, BKD_DRIVES unset (C: is $HOME, D: is '/')
  Elsewhere,  // in work, BKD_DRIVES unset
  OffTheMap,  // in work, BKD_DRIVES=C=$HOME: outside every mapped drive
};

const char* PlaceName(Place p) {
  return p == Place::InHome      ? "in the home directory"
         : p == Place::Elsewhere ? "outside the home directory"
                                 : "outside every mapped drive";
}

struct ShellCase {
  const char* title;
  std::vector<Place> places;
  std::vector<std::string> argv;  // after the tool; "@S" is the host path of srv
  std::string said;               // a line of standard output ("@S" expanded)
  // A file the run makes, relative to the scratch directory, and what it
  // holds; for an archive "member=content" as Info-ZIP's unzip -p gives it
  // ("@S" expanded in the member's name).
  std::string made;
  std::string content;
};

class OutsideDos : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Write("home/proj/notes.txt", "my notes\n");
    Write("work/notes.txt", "my notes\n");
    Write("srv/data.txt", "data on the server\n");
    Write("srv/list", Path("srv/data.txt") + "\n");
    Write("srv/b.zip", PlainArchive({Stored("in.txt", "inside b\n")}));
  }
  std::string Expand(const std::string& s) const {
    std::string out = s;
    for (std::size_t at; (at = out.find("@S")) != std::string::npos;)
      out.replace(at, 2, Path("srv"));
    return out;
  }
  Result RunFrom(Place p, const std::string& tool, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {tool};
    for (const std::string& a : args) argv.push_back(Expand(a));
    std::vector<std::string> env = {"HOME=" + Path("home")};
    if (p == Place::OffTheMap) env.push_back("BKD_DRIVES=C=" + Path("home"));
    return RunTool(argv, Path(p == Place::InHome ? "home/proj" : "work"), "", env);
  }
  // What Info-ZIP's unzip -p gives for a member (all members when empty).
  std::string UnzipP(const std::string& archive, const std::string& member = "") const {
    std::vector<std::string> argv = {"unzip", "-p", archive};
    if (!member.empty()) argv.push_back(member);
    return RunTool(argv, dir_).out;
  }
};

TEST_F(OutsideDos, FromALinuxShellPathsAreHostPaths) {
  const std::string zip = Pkzip(), unzip = Pkunzip();
  const std::vector<Place> all = {Place::InHome, Place::Elsewhere, Place::OffTheMap};
  const struct {
    const std::string& tool;
    ShellCase c;
  } cases[] = {
      {zip,
       {"archive at an absolute host path",
        all,
        {"@S/p.zip", "notes.txt"},
        "Creating ZIP: @S/p.zip",
        "srv/p.zip",
        "notes.txt=my notes\n"}},
      {unzip,
       {"target at an absolute host path",
        all,
        {"@S/b.zip", "@S/out/"},
        "Created directory @S/out",
        "srv/out/in.txt",
        "inside b\n"}},
      {zip,
       {"a file above the shell's directory",
        {Place::Elsewhere, Place::OffTheMap},
        {"q.zip", "../srv/data.txt"},
        "Creating ZIP: q.zip",
        "work/q.zip",
        "srv/data.txt=data on the server\n"}},
      {zip,
       {"a list file of host paths",
        {Place::Elsewhere},
        {"@S/l.zip", "@@S/list"},
        "Creating ZIP: @S/l.zip",
        "srv/l.zip",
        "@S/data.txt=data on the server\n"}},
      {unzip,
       {"a relative archive and target",
        {Place::Elsewhere},
        {"../srv/b.zip", "../srv/rel/"},
        "Created directory ../srv/rel",
        "srv/rel/in.txt",
        "inside b\n"}},
      {zip,
       {"a mapped drive letter is still a DOS path",
        {Place::OffTheMap},
        {"C:\\SAVED.ZIP", "notes.txt"},
        "Creating ZIP: C:\\SAVED.ZIP",
        "home/SAVED.ZIP",
        "notes.txt=my notes\n"}},
      {unzip,
       {"a target on a mapped drive",
        {Place::OffTheMap},
        {"@S/b.zip", "C:\\OUT\\"},
        "Created directory C:\\OUT",
        "home/OUT/in.txt",
        "inside b\n"}},
  };
  for (const auto& [tool, c] : cases)
    for (Place p : c.places) {
      SCOPED_TRACE(std::string(c.title) + ", " + PlaceName(p));
      TearDown();
      SetUp();
      Result r = RunFrom(p, tool, c.argv);
      EXPECT_EQ(r.code, 0) << r.all();
      EXPECT_NE(r.out.find(Expand(c.said) + "\n"), std::string::npos) << r.all();
      EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.all();
      ASSERT_TRUE(Exists(c.made)) << r.all();
      std::string ext = c.made.substr(c.made.size() - 4);
      if (ext == ".zip" || ext == ".ZIP") {
        // A host path is stored without its leading '/', as zip stores it.
        std::size_t eq = c.content.find('=');
        std::string member = Expand(c.content.substr(0, eq));
        if (member[0] == '/') member.erase(0, 1);
        EXPECT_EQ(UnzipP(Path(c.made), member), c.content.substr(eq + 1));
      } else {
        EXPECT_EQ(Read(c.made), c.content);
      }
      // Nothing went below the home directory but what the case made there.
      for (const auto& [name, what] : TreeOf("home")) {
        bool expected = name == "proj" || name == "proj/notes.txt" || "home/" + name == c.made ||
                        c.made.rfind("home/" + name + "/", 0) == 0;
        EXPECT_TRUE(expected) << name << "\n" << r.all();
      }
    }
}

// The safety rules hold from a Linux shell too: with a host target outside
// the home directory no member lands outside it, none through a link.
TEST_F(OutsideDos, MembersStayInAHostTarget) {
  fs::create_directories(Path("srv/out"));
  ASSERT_EQ(symlink(Path("srv").c_str(), Path("srv/out/LINK").c_str()), 0);
  Write("srv/slip.zip", PlainArchive({Stored("../evil", "x"), Stored(Path("srv/abs-evil"), "x"),
                                      Stored("LINK/evil2", "x"), Stored("good.txt", "good")}));
  Result r = RunFrom(Place::InHome, Pkunzip(), {"-o", "@S/slip.zip", "@S/out/"});
  EXPECT_EQ(r.code, 1) << r.all();
  EXPECT_EQ(TreeOf("srv/out"), (std::map<std::string, std::string>{{"LINK", "-> " + Path("srv")},
                                                                   {"good.txt", "good"}}))
      << r.all();
  EXPECT_FALSE(Exists("srv/evil"));
  EXPECT_FALSE(Exists("srv/abs-evil"));
  EXPECT_FALSE(Exists("srv/evil2"));
}

// Every line a tool writes into a pipe ends in LF alone.
::testing::AssertionResult LfLines(const Result& r) {
  if (r.out.empty() || r.out.back() != '\n')
    return ::testing::AssertionFailure() << "no line end at the end:\n" << r.all();
  if (r.out.find('\r') != std::string::npos)
    return ::testing::AssertionFailure() << "a CR in:\n" << r.all();
  return ::testing::AssertionSuccess();
}

// Every line ends in CR LF, as in a DOS text file.
::testing::AssertionResult CrLfLines(const std::string& text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] != '\r')
      return ::testing::AssertionFailure() << "a line without CR LF in:\n" << text;
  if (text.empty() || text.back() != '\n')
    return ::testing::AssertionFailure() << "no line end at the end:\n" << text;
  return ::testing::AssertionSuccess();
}

// With an archive made by Info-ZIP in srv: text with LF and CR LF, bytes
// that hold both, a gzip file, and a directory.
class OutsideDosPipes : public OutsideDos {
 protected:
  void SetUp() override {
    OutsideDos::SetUp();
    Write("srv/text.txt", Text);
    Write("srv/bin.dat", RandomBytes(300000, 7) + "\r\n\n\r");
    Write("srv/sub/x.txt", "in a directory\n");
    ASSERT_EQ(RunTool({"sh", "-c", "gzip -c text.txt > data.gz"}, Path("srv")).code, 0);
    Result z =
        RunTool({"zip", "-q", "-r", "a.zip", "text.txt", "bin.dat", "data.gz", "sub"}, Path("srv"));
    ASSERT_EQ(z.code, 0) << z.all();
  }
  static constexpr const char* Text = "one\ntwo\r\nthree\n";
};

TEST_F(OutsideDosPipes, ShowingMembersIntoAPipeWritesTheirBytesExactly) {
  const struct {
    std::vector<std::string> args;
    std::string member;  // for unzip -p; "" all members
  } cases[] = {
      {{"-c", "@S/a.zip"}, ""},
      {{"-c", "@S/a.zip", "bin.dat"}, "bin.dat"},
      {{"-cm", "@S/a.zip", "text.txt"}, "text.txt"},
      {{"-c", "@S/a.zip", "data.gz"}, "data.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.member);
    Result r = RunFrom(Place::Elsewhere, Pkunzip(), c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string expected = UnzipP(Path("srv/a.zip"), c.member);
    EXPECT_GT(expected.size(), 0u);
    EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, unzip -p gives " << expected.size();
  }
  // Straight into gunzip.
  Result g = RunTool({"bash", "-c", "set -o pipefail; \"$0\" -c \"$1\" data.gz | gunzip", Pkunzip(),
                      Path("srv/a.zip")},
                     Path("work"), "", {"HOME=" + Path("home")});
  EXPECT_EQ(g.code, 0) << g.err;
  EXPECT_EQ(g.out, Text);
}

TEST_F(OutsideDosPipes, EveryLineIntoAPipeEndsInLf) {
  Write("work/more.txt", "more\n");
  const struct {
    const std::string tool;
    std::vector<std::string> args;
  } cases[] = {
      {Pkzip(), {"-v", "@S/a.zip"}},       {Pkunzip(), {"-v", "@S/a.zip"}},
      {Pkunzip(), {"-t", "@S/a.zip"}},     {Pkunzip(), {"-o", "@S/a.zip", "@S/out/"}},
      {Pkzip(), {"@S/a.zip", "more.txt"}}, {Pkzip(), {"-d", "@S/a.zip", "more.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = RunFrom(Place::Elsewhere, c.tool, c.args);
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(LfLines(r));
  }
}

// Run by our COMMAND.COM the archivers are inside the DOS machine: a '/'
// path is a DOS path on the current drive, and into a pipe the listing and
// -c's text come as DOS text with CR LF and -c keeps its titles.
TEST_F(OutsideDosPipes, UnderCommandComTheDosRulesStay) {
  fs::copy_file(Path("srv/a.zip"), Path("work/A.ZIP"));
  fs::create_directories(Path("work/SUB"));
  const std::vector<std::string> env = {
      "HOME=" + Path("home"), "BKD_DRIVES=C=" + Path("work") + ",D=" + harness::DistDir()};
  auto underCommand = [&](const std::string& line) {
    return RunTool({Tool("COMMAND.COM"), "/C", Expand(line)}, Path("work"), "", env);
  };
  Result shown = underCommand("D:\\PKUNZIP.EXE -c A.ZIP text.txt");
  EXPECT_EQ(shown.code, 0) << shown.all();
  EXPECT_NE(shown.out.find("===== text.txt =====\r\none\r\ntwo\r\nthree\r\n"), std::string::npos)
      << shown.out;
  for (const char* line : {"D:\\PKZIP.EXE -v A.ZIP", "D:\\PKUNZIP.EXE -t A.ZIP"}) {
    Result r = underCommand(line);
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_TRUE(CrLfLines(r.out)) << line;
  }
  Result onDrive = underCommand("D:\\PKZIP.EXE /SUB/N.ZIP notes.txt");
  EXPECT_EQ(onDrive.code, 0) << onDrive.all();
  EXPECT_EQ(UnzipP(Path("work/SUB/N.ZIP"), "notes.txt"), "my notes\n");
  Result host = underCommand("D:\\PKZIP.EXE @S/p.zip notes.txt");
  EXPECT_NE(host.code, 0) << host.all();
  EXPECT_FALSE(Exists("srv/p.zip"));
}

// Under bkd the same: an archive name with '/' typed at the ZIP job's
// prompt lies on the current drive.
TEST(OutsideDosFrontEnd, UnderBkdASlashPathIsADosPath) {
  job_scenario::Session s;
  s.drive.MakeFile("DATA/ALPHA.TXT", "alpha\n");
  s.drive.MakeDir("SUB");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenZipMenu();
  s.ChooseZipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(harness::Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("/SUB/A.ZIP");
  s.term.Press(harness::Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  EXPECT_EQ(job_scenario::ArchiveMembers(s.drive.Path() + "/SUB/A.ZIP"),
            (std::vector<std::string>{"ALPHA.TXT"}));
}

}  // namespace
