// Hostile names on the real programs: file and directory names with blanks,
// shell metacharacters, letters outside ASCII and lengths beyond the screen
// fields are listed or left out as the DOS layer shows names; a tagged name
// is zipped as exactly that file, never another one and never read by a
// shell; members with such names are extracted whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/hostile_support.h"

namespace {

using namespace hostile;

// Names that a shell would take as a command creating PWNED.
const std::string DollarCommand = "$(touch${IFS}PWNED)";
const std::string SemicolonCommand = "a;touch${IFS}PWNED";
const std::string BacktickCommand = "`touch${IFS}PWNED`";
const std::string AndCommand = "x&&touch${IFS}PWNED";
const std::string PipeCommand = "x|touch${IFS}PWNED";

// A 60-character file name and a 100-character directory name.
const std::string LongFileName = std::string(56, 'L') + ".txt";
const std::string LongDirName(100, 'D');

struct NameCase {
  std::string host;  // the name on the host (UTF-8)
  std::string dos;   // the name DOS programs see (code page 437); empty: left out
};

// The file names of the listing table and what the file screen shows.
const std::vector<NameCase> FileNames = {
    {DollarCommand, DollarCommand},
    {SemicolonCommand, SemicolonCommand},
    {BacktickCommand, BacktickCommand},
    {AndCommand, AndCommand},
    {"it's(1)!.txt", "it's(1)!.txt"},
    {"a,b.txt", "a,b.txt"},  // listed by the front end as by dir
    {"-d", "-d"},
    {"@x.lst", "@x.lst"},
    {"caf\xC3\xA9.txt", "caf\x82.txt"},
    {LongFileName, LongFileName},
    {PipeCommand, ""},
    // Names with a blank are listed; they travel in double quotes.
    {"$(touch PWNED)", "$(touch PWNED)"},
    {"a;touch PWNED", "a;touch PWNED"},
    {"with blank.txt", "with blank.txt"},
    {"\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1.txt", ""},  // Greek
    {"\xE6\x97\xA5\xE6\x9C\xAC.txt", ""},                          // CJK
    {"tab\tname", ""},
    {"quote\"x", ""},
    {"star*x", ""},
};

// The content each test file gets: its own name, so that a swap shows.
std::string ContentOf(const std::string& name) {
  return "content of " + name + "\n";
}

// Makes every file of the table in rel (without the names holding a blank
// when asked, so that the list fits one page).
void MakeNamedFiles(const Session& s, const std::string& rel, bool withBlanks = true) {
  for (const NameCase& c : FileNames)
    if (withBlanks || c.host.find(' ') == std::string::npos)
      s.drive.MakeFile(rel + "/" + c.host, ContentOf(c.host));
}

// Sorted copy.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Host names of the table that DOS programs see.
std::vector<std::string> ListedHostNames() {
  std::vector<std::string> names;
  for (const NameCase& c : FileNames)
    if (!c.dos.empty()) names.push_back(c.host);
  return names;
}

// Expects no file named PWNED anywhere the programs could have written one.
void ExpectNoPwned(const Session& s) {
  EXPECT_TRUE(FindNamed(s.drive.Path(), "PWNED").empty()) << "a name was read by a shell";
  EXPECT_TRUE(FindNamed(s.scratch.Path(), "PWNED").empty());
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
  EXPECT_FALSE(fs::exists("/PWNED"));
}

TEST(HostileNames, FilesAreListedOrLeftOutAndSelectAllZipsExactlyTheListedOnes) {
  Session s;
  MakeNamedFiles(s, "DATA");
  std::map<std::string, std::string> originals = ReadTree(s.drive.Path() + "/DATA");
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  if (getenv("NOWRAP"))
    s.Start();
  else
    StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));

  std::vector<std::string> expected;
  for (const NameCase& c : FileNames)
    if (!c.dos.empty()) expected.push_back(ShownFor(c.dos));
  ASSERT_TRUE(s.term.WaitFor([&] { return Sorted(ShownEntries(s)) == Sorted(expected); }))
      << s.term.Dump();
  // A long name is cut for display only, in its 15 columns.
  EXPECT_EQ(ShownFor(LongFileName), std::string(14, 'L') + "~");

  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] {
    for (int e = 1; e <= static_cast<int>(expected.size()); ++e)
      if (!s.Tagged(e)) return false;
    return true;
  })) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(RunZipJob(s, "C:\\OUT\\ALL.ZIP"));

  std::string archive = s.drive.Path() + "/OUT/ALL.ZIP";
  EXPECT_TRUE(job_scenario::ArchiveTestsClean(archive));
  EXPECT_EQ(Sorted(ZipNames(archive)), Sorted(ListedHostNames()));
  for (const std::string& name : ListedHostNames())
    EXPECT_EQ(ZipMember(archive, name), ContentOf(name)) << name;
  EXPECT_EQ(ReadTree(s.drive.Path() + "/DATA"), originals) << "the originals changed";
  ExpectNoPwned(s);

  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// One tagged name a shell would split or expand: the archive holds that file
// alone, although files named like the pieces stand beside it.
TEST(HostileNames, OneTaggedMetacharacterNameZipsThatFileAlone) {
  Session s;
  MakeNamedFiles(s, "DATA", false);
  for (const char* piece : {"a", "x", "touch", "1"})
    s.drive.MakeFile(std::string("DATA/") + piece, ContentOf(piece));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA"));
  ASSERT_TRUE(s.term.WaitFor([&] { return ShownEntries(s).size() >= 10; })) << s.term.Dump();

  const std::vector<std::string> singles = {
      DollarCommand, SemicolonCommand, BacktickCommand, AndCommand, "-d", "@x.lst"};
  for (std::size_t k = 0; k < singles.size(); ++k) {
    SCOPED_TRACE(singles[k]);
    std::vector<std::string> shown = ShownEntries(s);
    auto at = std::find(shown.begin(), shown.end(), ShownFor(singles[k]));
    ASSERT_NE(at, shown.end()) << s.term.Dump();
    int entry = static_cast<int>(at - shown.begin()) + 1;
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({entry}));
    std::string archive = "J" + std::to_string(k + 1) + ".ZIP";
    ASSERT_NO_FATAL_FAILURE(RunZipJob(s, "C:\\OUT\\" + archive));
    EXPECT_EQ(ZipNames(s.drive.Path() + "/OUT/" + archive), std::vector<std::string>{singles[k]});
    EXPECT_EQ(ZipMember(s.drive.Path() + "/OUT/" + archive, singles[k]), ContentOf(singles[k]));
    s.LeaveMenu();
  }
  ExpectNoPwned(s);
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// Directory names: listed or left out in the tree as file names are; a
// directory with a metacharacter name and one of 100 characters are worked
// in whole.
TEST(HostileNames, DirectoriesAreListedOrLeftOutAndWorkedInWhole) {
  Session s;
  const std::string metaDir = "d;touch${IFS}PWNED";
  s.drive.MakeFile(metaDir + "/IN.TXT", "in meta dir\n");
  s.drive.MakeFile(LongDirName + "/LONG.TXT", "in long dir\n");
  s.drive.MakeFile("dir with blank/HIDDEN.TXT", "x");
  s.drive.MakeFile("r\xC3\xA9pertoire/R.TXT", "x");
  s.drive.MakeFile("\xCE\xB4\xCE\xB9\xCF\x81/G.TXT", "x");  // Greek
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitForText(1, 4, "ROOT DIRECTORY")) << s.term.Dump();

  // The tree in name order, ignoring case (';' sorts before letters): the
  // metacharacter name, the long one, the one with a blank, OUT,
  // répertoire, TOOLS; the Greek one is left out.
  std::string longLine = "\\" + LongDirName;
  std::string longShown = longLine.substr(0, 37) + "..." + longLine.substr(longLine.size() - 37);
  std::vector<std::string> lines = {"\\" + metaDir, longShown,         "\\dir with blank",
                                    "\\OUT",        "\\r\x82pertoire", "\\TOOLS"};
  auto treeShown = [&] {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (s.term.Text(1, 5 + static_cast<int>(i), static_cast<int>(lines[i].size()) + 1) !=
          lines[i] + " ")
        return false;
    return s.term.Text(1, 5 + static_cast<int>(lines.size()), 10) == std::string(10, ' ');
  };
  ASSERT_TRUE(s.term.WaitFor(treeShown)) << s.term.Dump();

  struct DirCase {
    int line;          // browser line (1 is the root)
    std::string host;  // the directory on the host
    std::string file;  // its one file
  };
  const DirCase cases[] = {
      {2, metaDir, "IN.TXT"}, {3, LongDirName, "LONG.TXT"}, {4, "dir with blank", "HIDDEN.TXT"}};
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.line > 1) s.term.Press(Key::Down, c.line - 1);
    s.term.Type("G");
    ASSERT_TRUE(s.term.WaitForText(5, 4, std::string(15 - c.file.size(), ' ') + c.file))
        << s.term.Dump();
    std::string dirLine = "DIR = C:\\" + c.host;
    if (dirLine.size() > 80)
      dirLine = dirLine.substr(0, 20) + "..." + dirLine.substr(dirLine.size() - 57);
    EXPECT_EQ(s.term.Text(1, 3, static_cast<int>(dirLine.size())), dirLine) << s.term.Dump();
    ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
    std::string archive = c.file.substr(0, c.file.find('.')) + ".ZIP";
    ASSERT_NO_FATAL_FAILURE(RunZipJob(s, "C:\\OUT\\" + archive));
    EXPECT_EQ(ZipNames(s.drive.Path() + "/OUT/" + archive), std::vector<std::string>{c.file});
    EXPECT_FALSE(s.drive.Exists(c.host + "/files.$$$"));
    // Q goes back to the start screen, from where the next directory is chosen.
    s.LeaveMenu();
    s.term.Type("Q");
    ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.term.WaitFor(treeShown)) << s.term.Dump();
  }
  ExpectNoPwned(s);
  s.term.Press(Key::Esc);
  ASSERT_TRUE(s.term.WaitForAnywhere("Exit Brackenday ??  Y or N")) << s.term.Dump();
  s.term.Type("Y");
  EXPECT_EQ(s.term.WaitExit(20000), 0) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// Members with such names, a long one and names outside code page 437 among
// them, extracted by an UNZIP job with S and B: each lands whole, with its
// own content, inside the target and nowhere else.
TEST(HostileNames, MembersWithHostileNamesAreExtractedWhole) {
  const std::vector<std::string> members = {DollarCommand,
                                            SemicolonCommand,
                                            BacktickCommand,
                                            "with blank.txt",
                                            "sub dir/x;y&z.txt",
                                            "caf\xC3\xA9.txt",
                                            LongFileName,
                                            std::string(120, 'm') + ".txt",
                                            "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC.txt",
                                            "-d",
                                            "@x.lst"};
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& m : members) contents.push_back({m, ContentOf(m)});
  Session s;
  s.drive.MakeDir("DATA");
  ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/NAMES.ZIP", contents));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("1", "1               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor([&] { return screen::HelpActionText(s.term) == " EXTRACT  "; }, 30000))
      << s.term.Dump();
  ASSERT_TRUE(s.WaitFor(std::to_string(members.size()) + " File(s)")) << s.term.Dump();
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor("UNZIP  COMPLETE - HIT RETURN", 30000)) << s.term.Dump();

  std::map<std::string, std::string> expected;
  expected["sub dir"] = "<dir>";
  for (const std::string& m : members) expected[m] = ContentOf(m);
  EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"), expected);
  ExpectNoPwned(s);
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

}  // namespace
