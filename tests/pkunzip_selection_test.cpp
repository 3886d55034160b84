// Which members a list-file line selects: a line that names a member takes
// that member (every member of that name) and nothing else, blanks at its
// end included; only a line that names no member is a wildcard. Through
// PKUNZIP with an @list, and through the Extract Files screen of a whole
// UNZIP job, where a tag must act on the tagged member alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/job_scenario.h"

namespace {

using namespace archive_tools;
using harness::Key;

using Tree = std::map<std::string, std::string>;

// Members whose names a careless lookup confuses: a name that reads as a
// wildcard, a name with a trailing blank beside the one without, and two
// members of one name.
std::vector<Member> Confusable() {
  return {Stored("?.TXT", "question"),  Stored("A.TXT", "a"),
          Stored("B.TXT", "b"),         Stored("X.TXT ", "x blank"),
          Stored("X.TXT", "x"),         Stored("SAME.TXT", "first"),
          Stored("SAME.TXT", "second"), Stored("sub/?.TXT", "sub question")};
}

struct SelectCase {
  const char* name;
  std::string list;  // the list file's bytes
  Tree extracted;    // the target afterwards (with -o)
};

void PrintTo(const SelectCase& c, std::ostream* os) {
  *os << c.name;
}

class ListLine : public ScratchTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(ListLine, SelectsExactlyTheNamedMembers) {
  const SelectCase& c = GetParam();
  Write("a.zip", PlainArchive(Confusable()));
  Write("names.lst", c.list);
  Result r = RunTool({Pkunzip(), "-o", "a.zip", "out/", "@names.lst"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(TreeOf("out"), c.extracted) << r.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListLine,
    ::testing::Values(
        SelectCase{"NameThatReadsAsAWildcard", "?.TXT\r\n", {{"?.TXT", "question"}}},
        SelectCase{"SuchANameIgnoringCase", "?.txt\r\n", {{"?.TXT", "question"}}},
        SelectCase{"TrailingBlankIsPartOfTheName", "X.TXT \r\n", {{"X.TXT ", "x blank"}}},
        SelectCase{"NameWithoutTheBlank", "X.TXT\r\n", {{"X.TXT", "x"}}},
        SelectCase{
            "LastLineWithoutLineEnd", "A.TXT\r\nX.TXT ", {{"A.TXT", "a"}, {"X.TXT ", "x blank"}}},
        SelectCase{"PathWithAWildcardName",
                   "sub\\?.TXT\r\n",
                   {{"sub", "<dir>"}, {"sub/?.TXT", "sub question"}}},
        // Both members of one name are taken, in archive order: the later
        // one replaces the earlier, as Info-ZIP's unzip does.
        SelectCase{"TwoMembersOfOneName", "SAME.TXT\r\n", {{"SAME.TXT", "second"}}},
        // A line naming no member is a wildcard.
        SelectCase{"WildcardThatNamesNoMember",
                   "?.T*\r\n",
                   {{"?.TXT", "question"},
                    {"A.TXT", "a"},
                    {"B.TXT", "b"},
                    {"X.TXT", "x"},
                    {"X.TXT ", "x blank"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Testing and listing take the same members as extraction.
TEST_F(ScratchTest, TestAndListingTakeTheSameMembers) {
  Write("a.zip", PlainArchive(Confusable()));
  Write("names.lst", "?.TXT\r\nX.TXT \r\nSAME.TXT\r\n");
  Result t = RunTool({Pkunzip(), "-t", "a.zip", "@names.lst"}, dir_);
  EXPECT_EQ(t.code, 0) << t.all();
  EXPECT_NE(t.out.find("Testing: ?.TXT  OK"), std::string::npos) << t.all();
  EXPECT_NE(t.out.find("Testing: X.TXT   OK"), std::string::npos) << t.all();
  EXPECT_EQ(t.out.find("Testing: A.TXT"), std::string::npos) << t.all();
  EXPECT_EQ(t.out.find("Testing: X.TXT  OK"), std::string::npos) << t.all();
  EXPECT_NE(t.out.find("(4 member(s) tested)"), std::string::npos) << t.all();

  Result v = RunTool({Pkunzip(), "-v", "a.zip", "@names.lst"}, dir_);
  EXPECT_EQ(v.code, 0) << v.all();
  std::vector<std::string> listed;
  std::istringstream lines(v.out);
  // The member lines: after the column header and its underline, up to
  // the first line without a percent sign; the name from column 60.
  int state = 0;
  for (std::string line; std::getline(lines, line) && state < 3;) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (state == 0 && line.find("Attr  Name") != std::string::npos)
      state = 1;
    else if (state == 1)
      state = 2;
    else if (state == 2 && line.find('%') == std::string::npos)
      state = 3;
    else if (state == 2)
      listed.push_back(line.size() > 59 ? line.substr(59) : "");
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"?.TXT", "X.TXT ", "SAME.TXT", "SAME.TXT"})) << v.out;
}

// The Extract Files screen writes the tagged members' names into the list
// file; PKUNZIP extracts those and no other.
struct ScreenCase {
  const char* name;
  std::vector<Member> members;
  const char* option;       // key of the UNZIP menu: 1 extract, 2 overwrite
  std::vector<int> tagged;  // list rows tagged (members in archive order from row 5)
  const char* listFile;     // files.$$$ as Begin writes it
  const char* completion;
  Tree extracted;  // C:\OUT afterwards
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractScreenTags : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ExtractScreenTags, ActOnTheTaggedMembersAlone) {
  const ScreenCase& c = GetParam();
  job_scenario::Session s;
  s.drive.MakeDir("DATA");
  {
    std::ofstream f(s.drive.Path() + "/DATA/SAVE.ZIP", std::ios::binary);
    f << PlainArchive(c.members);
  }
  s.drive.MakeDir("OUT");
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption(c.option, std::string(c.option) + "               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [C:\\TOOLS] :")) << s.term.Dump();
  s.term.Type("C:\\OUT");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.term.WaitFor(
      [&] { return screen::HelpActionText(s.term) == " EXTRACT  " && s.term.CursorRow() == 5; },
      30000))
      << s.term.Dump();
  int row = 5;
  for (int tag : c.tagged) {
    if (tag > row) s.term.Press(Key::Down, tag - row);
    row = tag;
    s.term.Type(" ");
    ASSERT_TRUE(s.term.WaitFor([&] { return s.term.Text(2, tag, 1) == "\x10"; })) << s.term.Dump();
  }
  s.term.Type("B");
  ASSERT_TRUE(s.WaitFor(c.completion, 30000)) << s.term.Dump();
  EXPECT_EQ(s.drive.ReadFile("DATA/files.$$$"), c.listFile);
  Tree out;
  for (const auto& e : fs::directory_iterator(s.drive.Path() + "/OUT"))
    out[e.path().filename().string()] = s.drive.ReadFile("OUT/" + e.path().filename().string());
  EXPECT_EQ(out, c.extracted) << s.term.Dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractScreenTags,
                         ::testing::Values(
                             // Rows 5 to 9: ?.TXT, A.TXT, B.TXT, "X.TXT ", X.TXT; the first and
                             // the fourth tagged.
                             ScreenCase{"WildcardNameAndTrailingBlank",
                                        {Stored("?.TXT", "question"), Stored("A.TXT", "a"),
                                         Stored("B.TXT", "b"), Stored("X.TXT ", "x blank"),
                                         Stored("X.TXT", "x")},
                                        "1",
                                        {5, 8},
                                        "?.TXT\r\nX.TXT \r\n",
                                        "UNZIP  COMPLETE - HIT RETURN",
                                        {{"?.TXT", "question"}, {"X.TXT ", "x blank"}}},
                             // A tag on either of two members of one name takes both: the later
                             // replaces the earlier under Overwrite.
                             ScreenCase{"FirstOfTwoMembersOfOneName",
                                        {Stored("SAME.TXT", "first"), Stored("SAME.TXT", "second"),
                                         Stored("OTHER.TXT", "o")},
                                        "2",
                                        {5},
                                        "SAME.TXT\r\n",
                                        "UNZIP -o  COMPLETE - HIT RETURN",
                                        {{"SAME.TXT", "second"}}},
                             ScreenCase{"SecondOfTwoMembersOfOneName",
                                        {Stored("SAME.TXT", "first"), Stored("SAME.TXT", "second"),
                                         Stored("OTHER.TXT", "o")},
                                        "2",
                                        {6},
                                        "SAME.TXT\r\n",
                                        "UNZIP -o  COMPLETE - HIT RETURN",
                                        {{"SAME.TXT", "second"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
