// The listing reader on listing files of known layout: which lines become
// the header, the member lines, their whole names, the closing line and the
// totals, and what a missing file leaves behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "extract/extract.h"

namespace {

namespace fs = std::filesystem;

// A temporary C: drive that is also the current directory.
class ListingReaderTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. mkdtemp writes the final name into its argument, which
  // therefore has to be a writable array and not a string literal. BKD_DRIVES is set before
  // DosStart so that drive C: is the new directory by the time the DOS layer starts.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/listing_reader_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("BKD_DRIVES", ("C=" + dir_).c_str(), 1);
    const char* message = nullptr;
    ASSERT_TRUE(DosStart(&message)) << (message ? message : "");
  }
  static void TearDownTestSuite() {
    // The process leaves the temporary directory before deleting it, so it is not left with a
    // current directory that no longer exists.
    ASSERT_EQ(chdir("/"), 0);
    fs::remove_all(dir_);
  }
  // A pending I/O error is global and would reach the next test. The missing file test ends with
  // one on purpose, so the state is reset on both sides.
  void SetUp() override { ResetIoChecking(); }
  void TearDown() override { ResetIoChecking(); }

  static void WriteListing(const std::string& name, const std::string& content) {
    // Binary mode keeps CR, LF and Ctrl-Z as given, and the stream is closed on return, so the
    // content is on the disk before the reader opens the file.
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out << content;
  }

  static std::string dir_;
};
std::string ListingReaderTest::dir_;

// A member line as PKUNZIP -v writes it: the columns up to 59, then the name.
std::string MemberLine(const std::string& name, const std::string& ratio = "54%") {
  std::string columns = "    1234  DeflatN     567  " + ratio + "  12-22-26  12:00  1a2b3c4d  --w-";
  // Padding or cutting to 59 characters makes the name begin at column 60, whatever the length of
  // the ratio.
  columns.resize(59, ' ');
  return columns + name;
}

const std::string Header = " Length  Method   Size  Ratio   Date    Time    CRC-32  Attr  Name";
const std::string Underline = " ------  ------   ----  -----   ----    ----    ------  ----  ----";
// This line has no "%", and that is what ends the member lines. The totals below do contain one,
// but they are read after the closing line and so are not mistaken for a member.
const std::string Closing =
    " ------          ------  ---                                    -------";
const std::string Totals =
    "   3702            1701  54%                                          3";

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The entries of members and names belong together by index: the line as shown, cut to 80
// characters, and the name in full.
struct ListingCase {
  const char* title;
  std::string content;
  std::string header;                // expected header ("previous" when none found)
  std::vector<std::string> members;  // expected member lines (cut to 80)
  std::vector<std::string> names;    // expected whole names
  std::string closing;
  std::string totals;
};

// With n banner lines the header lands on line n + 1, which lets the cases place it exactly at the
// limit of the search. No banner line contains a "%".
std::vector<std::string> Banner(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("PKUNZIP banner line " + std::to_string(i));
  return lines;
}

std::vector<ListingCase> Cases() {
  std::vector<ListingCase> cases;
  {
    std::vector<std::string> l = {"Searching ZIP: SAVE.ZIP",
                                  "",
                                  Header,
                                  Underline,
                                  MemberLine("ONE.TXT"),
                                  MemberLine("TWO.TXT"),
                                  MemberLine("THREE.TXT"),
                                  Closing,
                                  Totals,
                                  "after the totals"};
    cases.push_back({"three members",
                     Lines(l),
                     Header,
                     {MemberLine("ONE.TXT"), MemberLine("TWO.TXT"), MemberLine("THREE.TXT")},
                     {"ONE.TXT", "TWO.TXT", "THREE.TXT"},
                     Closing,
                     Totals});
  }
  {
    std::vector<std::string> l = Banner(17);
    l.push_back(Header);
    l.push_back(MemberLine("DROPPED.TXT"));  // line 19: taken as the underline
    l.push_back(MemberLine("FIRST.TXT"));
    l.push_back(Closing);
    l.push_back(Totals);
    cases.push_back({"header on line 18",
                     Lines(l),
                     Header,
                     {MemberLine("FIRST.TXT")},
                     {"FIRST.TXT"},
                     Closing,
                     Totals});
  }
  {
    std::vector<std::string> l = Banner(18);
    l.push_back(Header);  // line 19: too late for a header, and no "%"
    l.push_back(MemberLine("LATE.TXT"));
    cases.push_back({"header on line 19 is not found",
                     Lines(l),
                     "previous",
                     {},
                     {},
                     Header,
                     MemberLine("LATE.TXT")});
  }
  cases.push_back({"empty file", "", "previous", {}, {}, "", ""});
  {
    // The name has 56 characters, so the line has 59 + 56 = 115. The stored line keeps 80 of them,
    // and the name must come from the uncut line.
    std::string longName = "a/very/long/directory/path/inside/the/archive/member.txt";
    std::string line = MemberLine(longName);
    std::vector<std::string> l = {Header, Underline, line, Closing, Totals};
    cases.push_back({"member line over 80 characters",
                     Lines(l),
                     Header,
                     {line.substr(0, 80)},
                     {longName},
                     Closing,
                     Totals});
  }
  {
    // The "%" stands in column 86 and is lost when the line is cut to 80. The line therefore
    // counts as the closing line, which shows that the search for "%" looks at the cut text.
    std::string late = std::string(85, '-') + "%";
    std::vector<std::string> l = {Header, Underline, MemberLine("A.TXT"), late, Totals};
    cases.push_back({"percent beyond column 80",
                     Lines(l),
                     Header,
                     {MemberLine("A.TXT")},
                     {"A.TXT"},
                     late.substr(0, 80),
                     Totals});
  }
  {
    std::vector<std::string> l = {Header, Underline, "no percentage here", "totals?"};
    cases.push_back({"member lines without percent",
                     Lines(l),
                     Header,
                     {},
                     {},
                     "no percentage here",
                     "totals?"});
  }
  {
    std::string content = Header + "\r" + Underline + "\r" + MemberLine("CR.TXT") + "\r" + Closing +
                          "\r" + Totals + "\r\x1A" + "junk after Ctrl-Z";
    cases.push_back({"CR line ends and Ctrl-Z",
                     content,
                     Header,
                     {MemberLine("CR.TXT")},
                     {"CR.TXT"},
                     Closing,
                     Totals});
  }
  return cases;
}

TEST_F(ListingReaderTest, ReadsTheLayout) {
  for (const ListingCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    WriteListing("unzip.lst", c.content);
    // The header and the count start with stale values, so a case shows whether the reader sets
    // them. "previous" must survive when no header is found, while 99 must give way even to 0.
    ExtractState.ListingHeader = "previous";
    ExtractState.MemberCount = 99;
    ReadListing(Str255("unzip.lst"));
    EXPECT_EQ(IoPending(), 0);
    EXPECT_STREQ(ExtractState.ListingHeader.CStr(), c.header.c_str());
    // This has to be an ASSERT: the loop below relies on the count. The tables are numbered from
    // 1, hence i + 1.
    ASSERT_EQ(ExtractState.MemberCount, static_cast<int>(c.members.size()));
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_STREQ(ExtractState.ListingLines[i + 1].CStr(), c.members[i].c_str()) << i + 1;
      EXPECT_STREQ(ExtractState.MemberNames[i + 1].CStr(), c.names[i].c_str()) << i + 1;
    }
    // The closing line goes into the slot after the last member. For the empty file that is slot
    // 1, which must be blank although the case before filled it.
    EXPECT_STREQ(ExtractState.ListingLines[c.members.size() + 1].CStr(), c.closing.c_str());
    EXPECT_STREQ(ExtractState.ListingTotals.CStr(), c.totals.c_str());
    EXPECT_EQ(ExtractState.MembersNotStored, 0);
  }
}

// A listing far longer than the tables: the members beyond are counted, the
// closing line and the totals are still found.
TEST_F(ListingReaderTest, TenThousandMembersDoNotOverflow) {
  std::string content = Lines({Header, Underline});
  const int members = 10000;
  for (int i = 1; i <= members; ++i)
    content += MemberLine("M" + std::to_string(i) + ".TXT") + "\r\n";
  content += Lines({Closing, Totals});
  WriteListing("big.lst", content);
  ReadListing(Str255("big.lst"));
  EXPECT_EQ(IoPending(), 0);
  ASSERT_EQ(ExtractState.MemberCount, MemberCapacity);
  EXPECT_EQ(ExtractState.MembersNotStored, members - MemberCapacity);
  EXPECT_STREQ(ExtractState.MemberNames[1].CStr(), "M1.TXT");
  EXPECT_EQ(std::string(ExtractState.MemberNames[MemberCapacity].CStr()),
            "M" + std::to_string(MemberCapacity) + ".TXT");
  // The closing line still gets its slot when the table is full, so ListingLines needs room for
  // MemberCapacity + 1 entries.
  EXPECT_STREQ(ExtractState.ListingLines[MemberCapacity + 1].CStr(), Closing.c_str());
  EXPECT_STREQ(ExtractState.ListingTotals.CStr(), Totals.c_str());
}

// A missing listing sets nothing but leaves its error pending; the next
// checked operation stops the program with it.
TEST_F(ListingReaderTest, MissingFileLeavesTheErrorPending) {
  ExtractState.ListingHeader = "previous";
  ExtractState.ListingTotals = "old totals";
  ExtractState.ListingLines[1] = "old line";
  // The header outlives the failed read, but the count, the old line and the old totals are
  // cleared, so no member of an earlier archive remains visible.
  ReadListing(Str255("missing.lst"));
  EXPECT_STREQ(ExtractState.ListingHeader.CStr(), "previous");
  EXPECT_EQ(ExtractState.MemberCount, 0);
  EXPECT_STREQ(ExtractState.ListingLines[1].CStr(), "");
  EXPECT_STREQ(ExtractState.ListingTotals.CStr(), "");
  EXPECT_EQ(IoPending(), ErrFileNotFound);
  // The statement runs in a child process, so its exit does not end the test program. The error
  // left by ReadListing stops CreateTextFile before it makes the file, and its number, 2, becomes
  // the exit code.
  EXPECT_EXIT(
      {
        TextFile f;
        CreateTextFile(f, "files.$$$");
      },
      ::testing::ExitedWithCode(ErrFileNotFound), "Runtime error 2 at");
  EXPECT_FALSE(fs::exists(dir_ + "/files.$$$"));
}

}  // namespace
