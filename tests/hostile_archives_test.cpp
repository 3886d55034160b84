// Hostile archives through UNZIP jobs of the real bkd with the real
// PKUNZIP.EXE: files named .ZIP that are empty, truncated or no archive at
// all, an archive without members, one of 300 members, one of 10,000,
// members that point outside the target, encrypted members, archives with
// metacharacters in their names; and the listing reader on listing files
// of 10,000 lines and on a line far longer than its buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "extract/extract.h"
#include "tests/hostile_support.h"

namespace {

using namespace hostile;

constexpr const char* DiskCompletion = "UNZIP  COMPLETE - HIT RETURN";
constexpr const char* TestCompletion = "UNZIP -t  COMPLETE - HIT RETURN";
constexpr const char* NothingToExtract =
    "No members found in this archive - nothing to extract - HIT RETURN ";

// Numbered members M00001.TXT ... with their own content.
std::string Numbered(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "M%05d.TXT", i);
  return buf;
}
std::vector<std::pair<std::string, std::string>> NumberedMembers(int count) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 1; i <= count; ++i)
    members.push_back({Numbered(i), "member " + std::to_string(i) + "\n"});
  return members;
}

// True when the Extract Files screen stands, its first member highlighted.
bool ExtractScreenShown(const Session& s) {
  return screen::HelpActionText(s.term) == " EXTRACT  " && s.term.At(3, 5).bg == 6 &&
         s.term.CursorRow() == 5;
}

// From the start screen: entries of C:\DATA tagged (the first unless
// given), the UNZIP option chosen, Begin and, for the
// extracting options, C:\OUT typed as the target.
void StartUnzipJob(Session& s, const std::string& option, const std::vector<int>& entries = {1},
                   bool toFileScreen = true) {
  if (toFileScreen) {
    ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  }
  ASSERT_NO_FATAL_FAILURE(s.TagEntries(entries));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption(option, option + "               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  if (option == "5" || option == "8") return;  // test and view ask for no target
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
}

// Acknowledges a completion message and waits for the UNZIP menu.
void FinishJob(Session& s) {
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitForUnzipMenu()) << s.term.Dump();
  EXPECT_FALSE(s.drive.Exists("DATA/files.$$$"));
  EXPECT_FALSE(s.drive.Exists("DATA/unzip.lst"));
}

// Row holding text that stands above the row holding below; 0 when none.
int RowAbove(const Session& s, const std::string& text, const std::string& below) {
  int limit = s.RowOf(below);
  for (int r = 1; r < limit; ++r)
    if (s.term.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

// ---- Files named .ZIP that hold no usable archive ------------------------------------

struct BrokenCase {
  const char* name;
  std::string (*content)();
};

std::string ZeroBytes() {
  return "";
}
std::string Letter() {
  return "Dear reader, this is a letter and not an archive at all.\r\n";
}
// A valid archive without members: its end record alone.
std::string NoMembers() {
  return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}
// The first half of a valid archive: its central directory is gone.
std::string Truncated() {
  harness::TempDrive scratch;
  WriteZip(scratch.Path() + "/w.zip", NumberedMembers(5));
  std::string whole = scratch.ReadFile("w.zip");
  return whole.substr(0, whole.size() / 2);
}

// Extract, then test: each says what is wrong, nothing is written, the
// archive stays as it was, and bkd goes on and ends normally.
TEST(HostileArchives, FilesThatAreNoUsableArchiveAreReportedAndLeftAlone) {
  const BrokenCase cases[] = {{"ZERO.ZIP", ZeroBytes},
                              {"LETTER.ZIP", Letter},
                              {"NOMEMBER.ZIP", NoMembers},
                              {"TRUNC.ZIP", Truncated}};
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    std::string content = c.content();
    s.drive.MakeFile(std::string("DATA/") + c.name, content);
    s.drive.MakeFile("DATA/AAA.TXT", "a bystander\n");
    s.drive.MakeDir("OUT");
    s.InstallPrograms();
    StartWrapped(s);

    // Extract to disk: the screen says there is nothing to extract. The
    // bystander is tagged too, so that an empty archive's 0 bytes still
    // start a job; it is no archive, so PKUNZIP never sees it.
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1", {1, 2}));
    ASSERT_TRUE(s.WaitFor(NothingToExtract, 30000)) << s.term.Dump();
    s.term.Press(Key::Enter);
    ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
    // PKUNZIP's own message names the archive above the completion.
    EXPECT_NE(RowAbove(s, c.name, DiskCompletion), 0) << s.term.Dump();
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));

    // Test: the tool's message stays on the screen.
    s.LeaveMenu();
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "5", {1, 2}, false));
    ASSERT_TRUE(s.WaitFor(TestCompletion, 30000)) << s.term.Dump();
    EXPECT_NE(RowAbove(s, c.name, TestCompletion), 0) << s.term.Dump();
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));

    EXPECT_EQ(s.drive.ReadFile(std::string("DATA/") + c.name), content);
    EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"), (std::map<std::string, std::string>{}));
    ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// ---- Many members -------------------------------------------------------------

// 300 members: all listed; the first and the last tagged, and exactly those
// two extracted.
TEST(HostileArchives, ThreeHundredMembersAreListedAndTheTaggedOnesExtracted) {
  Session s;
  s.drive.MakeDir("DATA");
  ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/MANY.ZIP", NumberedMembers(300)));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(s.term.WaitFor([&] { return ExtractScreenShown(s); }, 30000)) << s.term.Dump();
  EXPECT_TRUE(s.WaitFor("300 File(s)")) << s.term.Dump();
  EXPECT_EQ(s.RowOf("Listed "), 0) << "every member fits the tables";
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Press(Key::PgDn, 25);  // past the end
  ASSERT_TRUE(s.term.WaitFor([&] {
    return s.term.Text(62, 18, 10) == Numbered(300) && s.term.At(3, 18).bg == 6 &&
           s.term.CursorRow() == 18;
  })) << s.term.Dump();
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 18, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
  EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"),
            (std::map<std::string, std::string>{{Numbered(1), "member 1\n"},
                                                {Numbered(300), "member 300\n"}}));
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// 10,000 members: a listing file of more than 10,000 lines. The screen says
// how many of them it lists; the one member tagged is the one extracted.
TEST(HostileArchives, TenThousandMembersAreCountedAndOnlyTheTaggedOneExtracted) {
  Session s;
  s.drive.MakeDir("DATA");
  ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/HUGE.ZIP", NumberedMembers(10000)));
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
  ASSERT_TRUE(s.term.WaitFor([&] { return ExtractScreenShown(s); }, 60000)) << s.term.Dump();
  ASSERT_TRUE(s.term.WaitForText(1, 25, "Listed 1000 of 10000 members; S then B extracts all"))
      << s.term.Dump();
  EXPECT_TRUE(s.WaitFor("10000 File(s)")) << s.term.Dump();
  s.term.Press(Key::Down, 2);
  s.term.Type(" ");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 7, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor(DiskCompletion, 60000)) << s.term.Dump();
  EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"),
            (std::map<std::string, std::string>{{Numbered(3), "member 3\n"}}));
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// ---- Members that point outside the target ----------------------------------------

TEST(HostileArchives, MembersPointingOutsideTheTargetAreRefused) {
  Session s;
  // An absolute member path of this test's own, beside the drive.
  const std::string outside = s.drive.Path() + "-evil";
  s.drive.MakeDir("DATA");
  ASSERT_NO_FATAL_FAILURE(WriteZip(s.drive.Path() + "/DATA/SLIP.ZIP", {{"../evil", "x"},
                                                                       {outside, "x"},
                                                                       {"sub/../../evil2", "x"},
                                                                       {"..\\evil3", "x"},
                                                                       {"good.txt", "good\n"}}));
  s.drive.MakeDir("OUT");
  std::map<std::string, std::string> before = ReadTree(s.drive.Path());
  s.InstallPrograms();
  StartWrapped(s);
  ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "2"));
  ASSERT_TRUE(s.term.WaitFor([&] { return ExtractScreenShown(s); }, 30000)) << s.term.Dump();
  s.term.Type("S");
  ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
      << s.term.Dump();
  s.term.Type("B");
  bool refused = false;
  ASSERT_TRUE(s.term.WaitForSeen(
      [&] {
        if (s.RowOf("would be written outside") != 0) refused = true;
        return refused && s.RowOf("UNZIP -o  COMPLETE - HIT RETURN") != 0;
      },
      30000))
      << s.term.Dump();

  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(s.drive.Path() + "/../evil"));
  EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"),
            (std::map<std::string, std::string>{{"good.txt", "good\n"}}));
  ASSERT_NO_FATAL_FAILURE(FinishJob(s));
  // Outside OUT the drive is as it was, the programs aside.
  std::map<std::string, std::string> after = ReadTree(s.drive.Path());
  for (auto it = after.begin(); it != after.end();) {
    if (it->first.rfind("TOOLS", 0) == 0 || it->first.rfind("OUT", 0) == 0)
      it = after.erase(it);
    else
      ++it;
  }
  for (auto it = before.begin(); it != before.end();) {
    if (it->first.rfind("OUT", 0) == 0 || it->first.rfind("TOOLS", 0) == 0)
      it = before.erase(it);
    else
      ++it;
  }
  EXPECT_EQ(after, before);
  ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
  EXPECT_TRUE(TerminalRestored(s));
}

// ---- Encrypted members -----------------------------------------------------------

// PKUNZIP asks for the password on bkd's screen; the right one extracts the
// member, a wrong one skips it with a message, the plain member lands anyway.
TEST(HostileArchives, EncryptedMemberAsksForThePassword) {
  struct Case {
    const char* typed;
    bool extracted;
  };
  for (const Case& c : {Case{"right", true}, Case{"wrongpw", false}}) {
    SCOPED_TRACE(c.typed);
    Session s;
    harness::TempDrive staging;
    staging.MakeFile("secret.txt", "top secret\n");
    staging.MakeFile("plain.txt", "open\n");
    s.drive.MakeDir("DATA");
    std::string archive = s.drive.Path() + "/DATA/SECRET.ZIP";
    std::string out;
    ASSERT_EQ(harness::RunCommand({"zip", "-q", "-P", "right", archive, "secret.txt"},
                                  staging.Path(), &out),
              0)
        << out;
    ASSERT_EQ(harness::RunCommand({"zip", "-q", archive, "plain.txt"}, staging.Path(), &out), 0)
        << out;
    s.drive.MakeDir("OUT");
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
    ASSERT_TRUE(s.term.WaitFor([&] { return ExtractScreenShown(s); }, 30000)) << s.term.Dump();
    s.term.Type("S");
    ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
        << s.term.Dump();
    s.term.Type("B");
    ASSERT_TRUE(s.WaitFor("Password for member secret.txt: ", 30000)) << s.term.Dump();
    s.term.Type(std::string(c.typed) + "\r");
    ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
    EXPECT_EQ(s.term.Dump().find(c.typed), std::string::npos) << "the password was echoed";
    std::map<std::string, std::string> expected = {{"plain.txt", "open\n"}};
    if (c.extracted) {
      expected["secret.txt"] = "top secret\n";
    } else {
      EXPECT_NE(RowAbove(s, "secret.txt: ", DiskCompletion), 0) << s.term.Dump();
    }
    EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"), expected);
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));
    ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    EXPECT_TRUE(TerminalRestored(s));
  }
}

// ---- Archive names with metacharacters ---------------------------------------------

// The listing command runs through the command interpreter: an archive name
// with metacharacters is still listed and extracted as that archive.
TEST(HostileArchives, ArchiveNamesWithMetacharactersAreListedAndExtracted) {
  const std::string names[] = {"a;b&c$(d).ZIP", "it's`x`!.zip", "caf\xC3\xA9%PATH%.zip"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Session s;
    s.drive.MakeDir("DATA");
    ASSERT_NO_FATAL_FAILURE(
        WriteZip(s.drive.Path() + "/DATA/" + name, {{"inside.txt", "from " + name + "\n"}}));
    s.drive.MakeDir("OUT");
    s.InstallPrograms();
    StartWrapped(s);
    ASSERT_NO_FATAL_FAILURE(StartUnzipJob(s, "1"));
    ASSERT_TRUE(s.term.WaitFor([&] { return ExtractScreenShown(s); }, 30000)) << s.term.Dump();
    EXPECT_TRUE(s.term.WaitForText(62, 5, "inside.txt")) << s.term.Dump();
    s.term.Type(" ");
    ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, 5, 1) == job_scenario::TagChar; }))
        << s.term.Dump();
    s.term.Type("B");
    ASSERT_TRUE(s.WaitFor(DiskCompletion, 30000)) << s.term.Dump();
    EXPECT_EQ(ReadTree(s.drive.Path() + "/OUT"),
              (std::map<std::string, std::string>{{"inside.txt", "from " + name + "\n"}}));
    ASSERT_NO_FATAL_FAILURE(FinishJob(s));
    ASSERT_TRUE(LeaveProgram(s)) << s.term.Dump();
    EXPECT_TRUE(TerminalRestored(s));
    EXPECT_TRUE(FindNamed(s.drive.Path(), "d").empty());
  }
}

// ---- The listing reader on oversized listing files ----------------------------------

// A temporary C: drive that is also the current directory of this process.
class HostileListing : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hostile_listing.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(getcwd(oldCwd_, sizeof oldCwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("BKD_DRIVES", ("C=" + dir_).c_str(), 1);
    const char* message = nullptr;
    ASSERT_TRUE(DosStart(&message)) << (message ? message : "");
    ResetIoChecking();
  }
  void TearDown() override {
    ResetIoChecking();
    ASSERT_EQ(chdir(oldCwd_), 0);
    fs::remove_all(dir_);
  }
  void WriteListing(const std::string& content) const {
    std::ofstream out(dir_ + "/unzip.lst", std::ios::binary);
    out << content;
  }
  static std::string MemberLine(const std::string& name) {
    std::string columns = "      10  Stored       10   0%  12-22-26  12:00  1a2b3c4d  --w-";
    columns.resize(59, ' ');
    return columns + name + "\r\n";
  }
  static constexpr const char* Header =
      " Length  Method   Size  Ratio   Date    Time    CRC-32  Attr  Name\r\n"
      " ------  ------   ----  -----   ----    ----    ------  ----  ----\r\n";
  static constexpr const char* Closing =
      " ------          ------  ---                     -------\r\n";

  std::string dir_;
  char oldCwd_[4096] = {};
};

TEST_F(HostileListing, TenThousandMemberLinesFillTheTableAndAreCounted) {
  std::string listing = "PKUNZIP banner\r\n" + std::string(Header);
  for (int i = 1; i <= 10000; ++i) listing += MemberLine(Numbered(i));
  listing +=
      std::string(Closing) + "      100000                                            10000\r\n";
  WriteListing(listing);
  ReadListing("unzip.lst");
  EXPECT_EQ(IoPending(), 0);
  EXPECT_EQ(ExtractState.MemberCount, MemberCapacity);
  EXPECT_EQ(ExtractState.MembersNotStored, 10000 - MemberCapacity);
  EXPECT_EQ(ExtractState.MemberNames[1], Numbered(1).c_str());
  EXPECT_EQ(ExtractState.MemberNames[MemberCapacity], Numbered(MemberCapacity).c_str());
  EXPECT_EQ(ExtractState.ListingTotals,
            "      100000                                            10000");
}

TEST_F(HostileListing, TenThousandLinesWithoutAHeaderGiveNoMember) {
  std::string listing;
  for (int i = 1; i <= 10000; ++i)
    listing += "line " + std::to_string(i) + " of something else\r\n";
  WriteListing(listing);
  ReadListing("unzip.lst");
  EXPECT_EQ(IoPending(), 0);
  EXPECT_EQ(ExtractState.MemberCount, 0);
}

// A member line longer than the line buffer is read as one line: its end
// does not come back as a member line of its own.
TEST_F(HostileListing, ALineLongerThanTheBufferStaysOneLine) {
  std::string fake = MemberLine("FAKE.TXT");
  std::string longName(100000, 'n');
  longName.replace(longName.size() - fake.size() + 2, fake.size() - 2,
                   fake.substr(0, fake.size() - 2));
  std::string listing =
      std::string(Header) + MemberLine(longName) + MemberLine("REAL.TXT") + Closing + "totals\r\n";
  WriteListing(listing);
  ReadListing("unzip.lst");
  EXPECT_EQ(IoPending(), 0);
  ASSERT_EQ(ExtractState.MemberCount, 2);
  EXPECT_EQ(ExtractState.MemberNames[2], "REAL.TXT");
  EXPECT_EQ(ExtractState.ListingTotals, "totals");
}

}  // namespace
