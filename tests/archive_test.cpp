// PKZIP.EXE and PKUNZIP.EXE run as programs: archives they write pass
// Info-ZIP and 7-Zip, archives those write are read, the member listing
// keeps the layout the listing reader relies on, updates never damage an
// archive, and extraction never leaves the target directory. Prompts are
// driven on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/archive_tools.h"
#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

using archive_tools::Result;
using archive_tools::RunTool;
const std::string Pkzip = archive_tools::Pkzip();
const std::string Pkunzip = archive_tools::Pkunzip();

// A scratch directory for one test, removed at its end.
class ArchiveTest : public archive_tools::ScratchTest {};

// The product i * seed makes texts of different seeds differ from their second line on, while
// equal arguments rebuild the same text, so a test can compare with TextOf(100, 2) after the
// original file is gone. The repeated wording makes it compress well.
std::string TextOf(int lines, int seed) {
  std::string s;
  for (int i = 0; i < lines; ++i)
    s += "line " + std::to_string(i * seed) + " of some text to compress\n";
  return s;
}

using archive_tools::RandomBytes;

// Splits at LF and drops one CR before it, so DOS and Linux output give the same lines: "a\r\nb\n"
// becomes "a" and "b". Blank lines are kept, so line indexes still match the output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  // Keeps a last line that lacks its LF. Text ending in LF adds no empty line here, and empty text
  // gives an empty vector.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The member lines of a listing: after the header holding "Attr  Name" and
// its underline, up to the first line without '%'.
struct Listing {
  // Stays -1 when no header was found; the other fields are then empty too.
  int headerLine = -1;
  std::vector<std::string> members;
  std::string closing;
  std::string totals;
};

// Finds the header, steps over its underline, collects lines while they hold a '%', then takes the
// next two lines as closing and totals. Callers check headerLine or the member count before they
// index into the result.
Listing ParseListing(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  Listing l;
  // The header has to stand among the first 18 lines (indexes 0 to 17); one further down counts as
  // not found.
  for (int i = 0; i < static_cast<int>(lines.size()) && i < 18; ++i)
    if (lines[static_cast<std::size_t>(i)].find("Attr  Name") != std::string::npos) {
      l.headerLine = i;
      break;
    }
  if (l.headerLine < 0) return l;
  // Skips the header and its underline: a header at index 5 puts the first member at index 7.
  std::size_t i = static_cast<std::size_t>(l.headerLine) + 2;
  for (; i < lines.size(); ++i) {
    // Looks at the first 80 characters alone, so a '%' in the overhang of a long name does not
    // count. A shorter line is fine, as substr from 0 takes what there is.
    if (lines[i].substr(0, 80).find('%') == std::string::npos) break;
    l.members.push_back(lines[i]);
  }
  // The line that ended the loop is the closing underline and the one after it the totals. The
  // bounds checks leave both empty when the output stops early.
  if (i < lines.size()) l.closing = lines[i];
  if (i + 1 < lines.size()) l.totals = lines[i + 1];
  return l;
}

// True when a row of the terminal starts with text.
bool RowStartsWith(const harness::Terminal& t, const std::string& text) {
  // Rows count from 1. A row shorter than text compares unequal, so no length check is needed.
  for (int r = 1; r <= 25; ++r)
    if (t.Row(r).compare(0, text.size(), text) == 0) return true;
  return false;
}

// Seconds of a file's modification time.
long MTime(const std::string& path) {
  // A file that stat cannot reach gives -1, so a missing copy does not match the time of an
  // existing original.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

}  // namespace

// ---- Writing, checked by the outside tools ---------------------------------

class CompressionSwitch : public ArchiveTest, public ::testing::WithParamInterface<const char*> {};

// Runs once for each switch of the suite below: packs by a list file, then has two independent
// programs test the archive and unzip extract it. PKUNZIP stays out of it, as a mistake shared
// with PKZIP would not show.
TEST_P(CompressionSwitch, ArchivePassesUnzipAnd7zipAndExtractsIdentically) {
  Write("src/notes.txt", TextOf(3000, 7));
  Write("src/random.bin", RandomBytes(200000, 1));
  Write("src/empty.txt", "");
  Write("src/Mixed Case/Deeper Dir/A Rather Long File Name.TxT", TextOf(50, 3));
  // The list lies in src because the tool runs there and reads @files.$$$ relative to its
  // directory. Its last entry names a directory, which must bring in the file two levels below it.
  Write("src/files.$$$", "notes.txt\r\nrandom.bin\r\nempty.txt\r\nMixed Case\r\n");
  std::vector<std::string> argv = {Pkzip};
  // The empty parameter stands for no switch; passing it on would hand PKZIP an empty argument.
  if (std::strlen(GetParam()) > 0) argv.push_back(GetParam());
  argv.push_back(Path("out.zip"));
  argv.push_back("@files.$$$");
  Result r = RunTool(argv, Path("src"));
  ASSERT_EQ(r.code, 0) << r.all();
  // The percentage after "Deflating (" is left open, as it depends on the compressor. Random bytes
  // do not shrink, so that member has to fall back to being stored at 0%.
  EXPECT_NE(r.out.find("notes.txt  Deflating ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("random.bin  Storing (0%), done."), std::string::npos) << r.out;

  Result test = RunTool({"unzip", "-t", Path("out.zip")}, dir_);
  EXPECT_EQ(test.code, 0) << test.all();
  Result seven = RunTool({"7zz", "t", Path("out.zip")}, dir_);
  EXPECT_EQ(seven.code, 0) << seven.all();
  Result x = RunTool({"unzip", "-q", "-d", Path("x"), Path("out.zip")}, dir_);
  ASSERT_EQ(x.code, 0) << x.all();
  for (const char* f : {"notes.txt", "random.bin", "empty.txt",
                        "Mixed Case/Deeper Dir/A Rather Long File Name.TxT"}) {
    EXPECT_EQ(Read(std::string("x/") + f), Read(std::string("src/") + f)) << f;
    // Modification times survive exactly.
    EXPECT_EQ(MTime(Path(std::string("x/") + f)), MTime(Path(std::string("src/") + f))) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, CompressionSwitch, ::testing::Values("", "-ex", "-es"));

// The comparison is strict: equal sizes fail as well, which is what would happen if both switches
// led to the same compression level. The 20000 lines give the levels room to differ.
TEST_F(ArchiveTest, MaximumIsNoLargerThanFastest) {
  Write("a.txt", TextOf(20000, 13));
  ASSERT_EQ(RunTool({Pkzip, "-ex", "max.zip", "a.txt"}, dir_).code, 0);
  ASSERT_EQ(RunTool({Pkzip, "-es", "fast.zip", "a.txt"}, dir_).code, 0);
  EXPECT_LT(fs::file_size(Path("max.zip")), fs::file_size(Path("fast.zip")));
}

TEST_F(ArchiveTest, StreamedLargeMemberRoundTrips) {
  // Above the whole-member limit the data streams through zlib; a run of
  // random data in the middle keeps it from being trivial.
  std::string big(70u << 20, 'a');
  // One MiB of noise replaces the bytes from 30 MiB on; the length stays 70 MiB, or 73400320
  // bytes.
  std::string noise = RandomBytes(1 << 20, 5);
  big.replace(30u << 20, noise.size(), noise);
  Write("big.dat", big);
  Result r = RunTool({Pkzip, "big.zip", "big.dat"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_EQ(RunTool({"unzip", "-tq", "big.zip"}, dir_).code, 0);
  fs::create_directories(Path("x"));
  ASSERT_EQ(RunTool({Pkunzip, "big.zip", "x/"}, dir_).code, 0);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 70 MiB strings on a failure.
  EXPECT_TRUE(Read("x/big.dat") == big);
}

// ---- Reading archives of the outside tools ----------------------------------

struct ForeignCase {
  // Becomes the ending of the test's name through the lambda of the suite below, so it must
  // consist of letters and digits.
  const char* name;
  std::vector<std::string> command;  // run in src, archive path appended
};

class ForeignArchive : public ArchiveTest, public ::testing::WithParamInterface<ForeignCase> {};

// The opposite direction of the tests above: an outside program writes the archive, and PKUNZIP
// has to list, test and extract it.
TEST_P(ForeignArchive, IsListedTestedAndExtracted) {
  Write("src/readme.txt", TextOf(400, 11));
  Write("src/data.bin", RandomBytes(30000, 2));
  Write("src/Sub Dir/Inner.TXT", TextOf(10, 5));
  // A copy, since the parameter is const and the archive path and file names are still to be
  // appended.
  std::vector<std::string> cmd = GetParam().command;
  cmd.push_back(Path("foreign.zip"));
  for (const char* f : {"readme.txt", "data.bin", "Sub Dir/Inner.TXT"}) cmd.push_back(f);
  ASSERT_EQ(RunTool(cmd, Path("src")).code, 0);

  Result v = RunTool({Pkunzip, "-v", "foreign.zip"}, dir_);
  ASSERT_EQ(v.code, 0) << v.all();
  Listing l = ParseListing(v.out);
  ASSERT_EQ(l.members.size(), 3u) << v.out;
  std::vector<std::string> names;
  // Offset 59 is where the name column starts; substr would throw on a shorter line.
  for (const std::string& m : l.members) names.push_back(m.substr(59));
  // The archivers may store the members in different orders. Sorting goes by byte value, so "Sub
  // Dir" with its capital comes before "data.bin".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub Dir/Inner.TXT", "data.bin", "readme.txt"}));

  Result t = RunTool({Pkunzip, "-t", "foreign.zip"}, dir_);
  EXPECT_EQ(t.code, 0) << t.all();
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;

  fs::create_directories(Path("x"));
  Result x = RunTool({Pkunzip, "foreign.zip", "x/"}, dir_);
  ASSERT_EQ(x.code, 0) << x.all();
  for (const char* f : {"readme.txt", "data.bin", "Sub Dir/Inner.TXT"})
    EXPECT_EQ(Read(std::string("x/") + f), Read(std::string("src/") + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(Tools, ForeignArchive,
                         ::testing::Values(ForeignCase{"InfoZip", {"zip", "-q", "-9"}},
                                           ForeignCase{"SevenZip",
                                                       {"7zz", "a", "-tzip", "-bd", "-bso0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The member listing -----------------------------------------------------

TEST_F(ArchiveTest, ListingKeepsTheLayoutTheReaderRelies) {
  // 56 characters long: starting at offset 59 it ends at column 115, well past the 80 columns of a
  // screen.
  std::string longName = "Docs/A Long Member Name That Runs Past Column Eighty.txt";
  Write("one.txt", TextOf(100, 1));
  Write("TWO.DAT", RandomBytes(5000, 3));
  Write(longName, TextOf(10, 2));
  ASSERT_EQ(RunTool({Pkzip, "three.zip", "one.txt", "TWO.DAT", longName}, dir_).code, 0);
  // Both tools must print the same layout, each with both kinds of line end, which makes four runs
  // over one archive.
  for (const std::string& tool : {Pkunzip, Pkzip})
    for (bool inside : {true, false}) {
      SCOPED_TRACE(tool + (inside ? " inside DOS" : " from a Linux shell"));
      // Inside the DOS machine (run with a command tail, as the front end
      // runs it) the listing into a file is a DOS text: CR LF line ends;
      // from a Linux shell LF alone.
      std::vector<std::string> env;
      // The arguments are the same in both runs; this variable alone tells the tool that it runs
      // inside the DOS machine.
      if (inside) env.push_back("BKD_COMMAND_TAIL= -v three.zip");
      Result v = RunTool({tool, "-v", "three.zip"}, dir_, "", env);
      ASSERT_EQ(v.code, 0) << v.all();
      if (inside) {
        EXPECT_NE(v.out.find("\r\n"), std::string::npos);
        // The two positions agree only if the first CR of the output belongs to a CR LF pair.
        EXPECT_EQ(v.out.find("\r\n"), v.out.find('\r'));
      } else {
        EXPECT_EQ(v.out.find('\r'), std::string::npos);
      }
      std::vector<std::string> lines = Lines(v.out);
      Listing l = ParseListing(v.out);
      ASSERT_GE(l.headerLine, 0) << v.out;
      ASSERT_LT(l.headerLine, 18);
      // "Attr" and two blanks take six characters, so "Name" stands at 53 + 6 = 59, the offset at
      // which the names are cut out below.
      EXPECT_EQ(lines[static_cast<std::size_t>(l.headerLine)].find("Attr  Name"), 53u);
      EXPECT_EQ(lines[static_cast<std::size_t>(l.headerLine) + 1].find_first_not_of("- "),
                std::string::npos);
      ASSERT_EQ(l.members.size(), 3u) << v.out;
      const std::string names[] = {"one.txt", "TWO.DAT", longName};
      for (std::size_t i = 0; i < 3; ++i) {
        // Must be an ASSERT: it guarantees that offsets 58 and 59 exist before they are read, and
        // that the name has at least one character.
        ASSERT_GE(l.members[i].size(), 60u);
        EXPECT_EQ(l.members[i].substr(59), names[i]) << l.members[i];
        EXPECT_NE(l.members[i].substr(0, 80).find('%'), std::string::npos);
        // The blank before the name column keeps the name apart from the attributes.
        EXPECT_EQ(l.members[i][58], ' ');
      }
      // The third member is the long name; a line of more than 80 characters shows that the tool
      // does not cut it at the screen's edge.
      EXPECT_GT(l.members[2].size(), 80u);
      EXPECT_EQ(l.closing.find('%'), std::string::npos);
      EXPECT_FALSE(l.closing.empty());
      ASSERT_GE(l.totals.size(), 60u);
      // The totals line carries the number of members in the name column.
      EXPECT_EQ(l.totals.substr(59), "3") << l.totals;
    }
}

TEST_F(ArchiveTest, NamesOutsideCodePage437AreShownWithQuestionMarksAndNeverPickAnotherMember) {
  // Built directly: two members that show alike and one that a wildcard
  // reading of the shown name would also take.
  int err = 0;
  zip_t* za = zip_open(Path("odd.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  // The two star characters are missing from code page 437, so both names show as "star?.txt". The
  // snowman shows as "snow?.txt", which as a wildcard would match "snowX.txt" too.
  const char* names[] = {"snow\xE2\x98\x83.txt", "star\xE2\x98\x85.txt", "star\xE2\x98\x86.txt",
                         "snowX.txt", "caf\xC3\xA9.txt"};
  for (const char* n : names) {
    // libzip reads the buffer no earlier than zip_close, and the 0 tells it not to free it. The
    // string literals outlive both; a local buffer would have to last until the close.
    zip_source_t* s = zip_source_buffer(za, n, std::strlen(n), 0);
    ASSERT_GE(zip_file_add(za, n, s, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
  // As the front end's listing file gets it: run under our DOS programs.
  Result v = RunTool({Pkunzip, "-v", "odd.zip"}, dir_, "", {"BKD_COMMAND_TAIL= -v odd.zip"});
  Listing l = ParseListing(v.out);
  ASSERT_EQ(l.members.size(), 5u) << v.out;
  EXPECT_EQ(l.members[0].substr(59), "snow?.txt");
  EXPECT_EQ(l.members[1].substr(59), "star?.txt");
  // Code page 437 bytes in the listing file: e-acute is 0x82.
  EXPECT_EQ(l.members[4].substr(59), "caf\x82.txt");

  // The list file carries names as the listing shows them.
  Write("files.$$$", "snow?.txt\r\nstar?.txt\r\ncaf\x82.txt\r\n");
  fs::create_directories(Path("x"));
  Result x = RunTool({Pkunzip, "odd.zip", "x/", "@files.$$$"}, dir_);
  // The exit code reports the ambiguous star name, yet the two other entries of the list are still
  // extracted.
  EXPECT_NE(x.code, 0);
  EXPECT_NE(x.err.find("star?.txt names several members"), std::string::npos) << x.all();
  // Neither star appears, as the tool may not guess between them, and snowX.txt is absent because
  // '?' was not read as a wildcard. The files get their full UTF-8 names although the list gave
  // them in code page 437.
  EXPECT_EQ(Entries("x"), (std::vector<std::string>{"caf\xC3\xA9.txt", "snow\xE2\x98\x83.txt"}));
}

// ---- Updating, deleting, moving ---------------------------------------------

TEST_F(ArchiveTest, UpdateReplacesOnlyNewerFiles) {
  Write("a.txt", "first a");
  Write("b.txt", "first b");
  ASSERT_EQ(RunTool({Pkzip, "up.zip", "a.txt", "b.txt"}, dir_).code, 0);
  Write("a.txt", "second a");
  Write("b.txt", "second b");
  // Both files have new contents, so the time alone decides: a.txt becomes an hour newer than its
  // member and is replaced, b.txt an hour older and is left. An hour is far above the two-second
  // steps of a ZIP file's DOS times.
  fs::last_write_time(Path("a.txt"), fs::last_write_time(Path("a.txt")) + std::chrono::hours(1));
  fs::last_write_time(Path("b.txt"), fs::last_write_time(Path("b.txt")) - std::chrono::hours(1));
  Result r = RunTool({Pkzip, "-u", "up.zip", "a.txt", "b.txt"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  Result pa = RunTool({"unzip", "-p", "up.zip", "a.txt"}, dir_);
  Result pb = RunTool({"unzip", "-p", "up.zip", "b.txt"}, dir_);
  EXPECT_EQ(pa.out, "second a");
  EXPECT_EQ(pb.out, "first b");
}

TEST_F(ArchiveTest, DeleteRemovesOnlyTheListedMembers) {
  // Each file holds its own name as content. The list file is written after packing, so "*.*" does
  // not take it into the archive.
  for (const char* f : {"keep.txt", "gone.txt", "also.log", "stay.log"}) Write(f, f);
  ASSERT_EQ(RunTool({Pkzip, "d.zip", "*.*"}, dir_).code, 0);
  // The second entry is in capitals while the member is also.log: names in the list match without
  // regard to case.
  Write("files.$$$", "gone.txt\r\nALSO.LOG\r\n");
  Result r = RunTool({Pkzip, "-d", "d.zip", "@files.$$$"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  Result l = RunTool({"unzip", "-Z1", "d.zip"}, dir_);
  // The vectors are compared in order, so the members that remain must also keep their sequence.
  EXPECT_EQ(Lines(l.out), (std::vector<std::string>{"keep.txt", "stay.log"}));
  EXPECT_EQ(RunTool({"unzip", "-tq", "d.zip"}, dir_).code, 0);
}

TEST_F(ArchiveTest, MoveRemovesOriginalsOnlyAfterTheArchiveIsWritten) {
  Write("m1.txt", TextOf(100, 1));
  Write("m2.txt", TextOf(100, 2));
  Write("other.txt", "not named");
  Result r = RunTool({Pkzip, "-m", "-ex", "m.zip", "m1.txt", "m2.txt"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_FALSE(Exists("m1.txt"));
  EXPECT_FALSE(Exists("m2.txt"));
  EXPECT_TRUE(Exists("other.txt"));
  // With the original gone, the archive holds the one copy left, so its content is checked and not
  // just the member's presence.
  Result p = RunTool({"unzip", "-p", "m.zip", "m2.txt"}, dir_);
  EXPECT_EQ(p.out, TextOf(100, 2));
}

TEST_F(ArchiveTest, MoveOntoAFullDiskKeepsOriginalsAndTheOldArchive) {
  Write("old.txt", "already archived");
  ASSERT_EQ(RunTool({Pkzip, "full.zip", "old.txt"}, dir_).code, 0);
  std::string before = Read("full.zip");
  // Random data cannot be squeezed under the 1 MiB limit, so the write is bound to fail. With
  // compressible text the archive might fit and the test would prove nothing.
  Write("huge.bin", RandomBytes(3 << 20, 9));
  Write("small.txt", "small");
  // Files may not grow past 1 MiB: the temporary archive cannot be written.
  Result r = RunTool({Pkzip, "-m", "full.zip", "small.txt", "huge.bin"}, dir_, "", {}, 1 << 20);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("not changed"), std::string::npos) << r.all();
  EXPECT_TRUE(Exists("huge.bin"));
  // small.txt would have fitted by itself, but no original may go before the whole archive stands.
  EXPECT_TRUE(Exists("small.txt"));
  EXPECT_EQ(Read("full.zip"), before);
  // The exact directory content also shows that no temporary archive is left behind.
  EXPECT_EQ(Entries(""),
            (std::vector<std::string>{"full.zip", "huge.bin", "old.txt", "small.txt"}));
}

TEST_F(ArchiveTest, InterruptedUpdateLeavesTheOldArchive) {
  Write("old.txt", "already archived");
  ASSERT_EQ(RunTool({Pkzip, "int.zip", "old.txt"}, dir_).code, 0);
  std::string before = Read("int.zip");
  { std::ofstream f(Path("huge.bin")); }
  // Growing the empty file gives 8 GiB of zeros without writing them, enough work for the signal
  // to arrive while the member is still being compressed.
  fs::resize_file(Path("huge.bin"), 8ULL << 30);
  harness::Terminal t;
  t.Start(Pkzip, {"-ex", "-m", "int.zip", "huge.bin"}, {}, dir_);
  // Waiting for this word puts the signal in the middle of compression; sent earlier, it could
  // arrive before the update had begun.
  ASSERT_TRUE(t.WaitForAnywhere("Deflating", 20000)) << t.Dump();
  t.Signal(SIGINT);
  EXPECT_EQ(t.WaitExit(20000), 255) << t.Dump();
  EXPECT_EQ(Read("int.zip"), before);
  // The run used -m, so an interrupted move that still deleted its source would show here.
  EXPECT_TRUE(Exists("huge.bin"));
  EXPECT_EQ(Entries(""), (std::vector<std::string>{"huge.bin", "int.zip", "old.txt"}));
}

// ---- The comment --------------------------------------------------------------

TEST_F(ArchiveTest, CommentFromStandardInputIsStored) {
  Write("c.txt", "content");
  // The fourth argument is the program's standard input, from which -z takes the comment when
  // there is no terminal.
  Result r = RunTool({Pkzip, "-ex", "-z", "c.zip", "c.txt"}, dir_, "Backup of the week\n");
  ASSERT_EQ(r.code, 0) << r.all();
  Result z = RunTool({"unzip", "-z", "c.zip"}, dir_);
  EXPECT_NE(z.out.find("Backup of the week"), std::string::npos) << z.out;
}

TEST_F(ArchiveTest, CommentTypedOnTheTerminalIsStored) {
  Write("c.txt", "content");
  harness::Terminal t;
  t.Start(Pkzip, {"-m", "-z", "c.zip", "c.txt"}, {}, dir_);
  // The text is typed once the question is on the screen, and ends with CR, the code that the
  // Return key sends.
  ASSERT_TRUE(t.WaitForAnywhere("comment")) << t.Dump();
  t.Type("Typed remark\r");
  ASSERT_EQ(t.WaitExit(), 0) << t.Dump();
  Result z = RunTool({"unzip", "-z", "c.zip"}, dir_);
  EXPECT_NE(z.out.find("Typed remark"), std::string::npos) << z.out;
  // The -m in the same command must still be carried out after the comment has been typed.
  EXPECT_FALSE(Exists("c.txt"));
}

// ---- Extraction -------------------------------------------------------------

TEST_F(ArchiveTest, ZipSlipMembersAreRefusedAndTheOthersExtracted) {
  // An absolute path next to the scratch directory, where the test itself could write: if the file
  // is missing, that is due to the refusal and not to lacking permission.
  std::string outside = dir_ + "-abs-evil";
  int err = 0;
  zip_t* za = zip_open(Path("slip.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  // The refused names climb directly, use an absolute path, climb after a harmless directory, use
  // backslashes, and name a drive with and without its root. The last two names are ordinary and
  // must come out.
  const std::string names[] = {"../evil",   outside,   "sub/../../evil2", "..\\evil3",
                               "C:\\evil4", "C:evil5", "good.txt",        "deep/ok.txt"};
  for (const std::string& n : names) {
    zip_source_t* s = zip_source_buffer(za, "x", 1, 0);
    ASSERT_GE(zip_file_add(za, n.c_str(), s, 0), 0) << n;
  }
  ASSERT_EQ(zip_close(za), 0);
  // Two levels deep, so that a member which climbs out lands in target or in the scratch
  // directory, and the listings below would show it.
  fs::create_directories(Path("target/inner"));
  Result r = RunTool({Pkunzip, "-o", Path("slip.zip"), "./"}, Path("target/inner"));
  // Refused members make the run fail even though the others were extracted.
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("../evil: would be written outside"), std::string::npos) << r.all();
  EXPECT_TRUE(Exists("target/inner/good.txt"));
  EXPECT_TRUE(Exists("target/inner/deep/ok.txt"));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(Entries("target"), (std::vector<std::string>{"inner"}));
  // The exact list also rules out refused names turned into odd local files such as "C:evil5", and
  // a leftover "sub" directory.
  EXPECT_EQ(Entries("target/inner"), (std::vector<std::string>{"deep", "good.txt"}));
  EXPECT_EQ(Entries(""), (std::vector<std::string>{"slip.zip", "target"}));
}

TEST_F(ArchiveTest, ExistingFilesAreKeptWithoutATerminalAndReplacedWithO) {
  Write("src/f.txt", "from archive");
  ASSERT_EQ(RunTool({Pkzip, Path("e.zip"), "f.txt"}, Path("src")).code, 0);
  Write("x/f.txt", "mine");
  // With no terminal nobody can be asked, so the existing file stays. This counts as success,
  // hence exit code 0.
  Result keep = RunTool({Pkunzip, "e.zip", "x/"}, dir_);
  EXPECT_EQ(keep.code, 0) << keep.all();
  EXPECT_EQ(Read("x/f.txt"), "mine");
  Result over = RunTool({Pkunzip, "-o", "e.zip", "x/"}, dir_);
  EXPECT_EQ(over.code, 0) << over.all();
  EXPECT_EQ(Read("x/f.txt"), "from archive");
}

TEST_F(ArchiveTest, OverwriteQuestionOnTheTerminal) {
  Write("src/a.txt", "new a");
  Write("src/b.txt", "new b");
  Write("src/c.txt", "new c");
  ASSERT_EQ(RunTool({Pkzip, Path("q.zip"), "a.txt", "b.txt", "c.txt"}, Path("src")).code, 0);
  Write("x/a.txt", "old a");
  Write("x/b.txt", "old b");
  Write("x/c.txt", "old c");
  harness::Terminal t;
  t.Start(Pkunzip, {"q.zip", "x/"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("a.txt exists. Overwrite (y/n/a)?")) << t.Dump();
  // A single key without Return answers the question.
  t.Type("n");
  ASSERT_TRUE(t.WaitForAnywhere("b.txt exists. Overwrite (y/n/a)?")) << t.Dump();
  // This answers for b.txt and every later member: the program must end without asking about
  // c.txt, or WaitExit would not return 0.
  t.Type("a");
  EXPECT_EQ(t.WaitExit(), 0) << t.Dump();
  EXPECT_EQ(Read("x/a.txt"), "old a");
  EXPECT_EQ(Read("x/b.txt"), "new b");
  EXPECT_EQ(Read("x/c.txt"), "new c");
}

TEST_F(ArchiveTest, ExtractedFilesGetModeTimeAndDirectories) {
  Write("src/deep/er/script.sh", "#!/bin/sh\n");
  // An unusual mode on purpose: a file created with default rights would have no execute bit, so
  // 0750 can come from the archive alone.
  chmod(Path("src/deep/er/script.sh").c_str(), 0750);
  // Two days back, so the time of extraction cannot pass for the stored one.
  fs::last_write_time(Path("src/deep/er/script.sh"),
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_EQ(RunTool({Pkzip, Path("m.zip"), "deep"}, Path("src")).code, 0);
  // Neither new nor target exists yet; the tool has to create them and the member's own
  // directories.
  Result r = RunTool({Pkunzip, "m.zip", "new/target/"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  struct stat a, b;
  ASSERT_EQ(stat(Path("new/target/deep/er/script.sh").c_str(), &a), 0);
  ASSERT_EQ(stat(Path("src/deep/er/script.sh").c_str(), &b), 0);
  EXPECT_EQ(a.st_mode & 0777, 0750u);
  // Equal to the second: the plain DOS time of a ZIP entry has two-second steps and would lose an
  // odd second.
  EXPECT_EQ(a.st_mtime, b.st_mtime);
}

// ---- Damage ---------------------------------------------------------------------

TEST_F(ArchiveTest, TestNamesTheDamagedMember) {
  std::string payload = RandomBytes(40000, 4);  // stored: its bytes stand in the archive
  Write("good.txt", TextOf(200, 3));
  Write("bad.bin", payload);
  Write("fine.txt", "fine");
  ASSERT_EQ(RunTool({Pkzip, "dmg.zip", "good.txt", "bad.bin", "fine.txt"}, dir_).code, 0);
  std::string zip = Read("dmg.zip");
  // Finds the stored member by 64 of its random bytes, too many to match anywhere else by chance.
  // Had the data been compressed, the search would fail and the ASSERT stop the test.
  std::size_t at = zip.find(payload.substr(20000, 64));
  ASSERT_NE(at, std::string::npos);
  // Changes byte 20010 of the payload. XOR with a non-zero value cannot leave the byte as it was,
  // and since no length changes, the rest of the archive stays readable and the CRC alone gives
  // the damage away.
  zip[at + 10] = static_cast<char>(zip[at + 10] ^ 0x55);
  Write("dmg.zip", zip);
  Result t = RunTool({Pkunzip, "-t", "dmg.zip"}, dir_);
  EXPECT_NE(t.code, 0);
  EXPECT_NE(t.out.find("Testing: bad.bin  CRC error"), std::string::npos) << t.out;
  // One intact member lies before the damaged one and one after it, so testing must carry on past
  // the error.
  EXPECT_NE(t.out.find("Testing: good.txt  OK"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Testing: fine.txt  OK"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("1 damaged member(s)"), std::string::npos) << t.out;
  // Extraction keeps no damaged file.
  fs::create_directories(Path("x"));
  Result x = RunTool({Pkunzip, "dmg.zip", "x/"}, dir_);
  EXPECT_NE(x.code, 0);
  // bad.bin must not remain, not even in part, while its neighbours are extracted as usual.
  EXPECT_EQ(Entries("x"), (std::vector<std::string>{"fine.txt", "good.txt"}));
}

struct BrokenCase {
  const char* name;
  // An empty text stands for plain extraction without a switch.
  const char* switchText;
};

class BrokenArchive : public ArchiveTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenArchive, TruncatedOrForeignFilesGiveAMessage) {
  Write("a.txt", TextOf(500, 1));
  Write("b.txt", TextOf(500, 2));
  ASSERT_EQ(RunTool({Pkzip, "whole.zip", "a.txt", "b.txt"}, dir_).code, 0);
  std::string whole = Read("whole.zip");
  // A ZIP file has its directory at the end, so the first half holds member data but no directory
  // to find it by.
  Write("TRUNC.ZIP", whole.substr(0, whole.size() / 2));
  Write("TEXT.ZIP", "This is a letter, not an archive.\r\n");
  Write("EMPTY.ZIP", "");
  fs::create_directories(Path("x"));
  // MISSING.ZIP is never written; it covers the file that cannot be opened at all.
  for (const char* archive : {"TRUNC.ZIP", "TEXT.ZIP", "EMPTY.ZIP", "MISSING.ZIP"}) {
    std::vector<std::string> argv = {Pkunzip};
    if (std::strlen(GetParam().switchText) > 0) argv.push_back(GetParam().switchText);
    argv.push_back(archive);
    argv.push_back("x/");
    Result r = RunTool(argv, dir_);
    EXPECT_NE(r.code, 0) << archive;
    EXPECT_LT(r.code, 128) << archive;  // no crash
    // The message has to name the archive, so that the user can tell which file was meant.
    EXPECT_NE(r.err.find(archive), std::string::npos) << archive << ": " << r.all();
  }
  EXPECT_TRUE(Entries("x").empty());
  // PKZIP leaves a file that is not an archive alone.
  Result z = RunTool({Pkzip, "TEXT.ZIP", "a.txt"}, dir_);
  EXPECT_NE(z.code, 0);
  EXPECT_EQ(Read("TEXT.ZIP"), "This is a letter, not an archive.\r\n");
}

INSTANTIATE_TEST_SUITE_P(Switches, BrokenArchive,
                         ::testing::Values(BrokenCase{"Extract", ""}, BrokenCase{"Test", "-t"},
                                           BrokenCase{"View", "-v"}, BrokenCase{"Overwrite", "-o"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Encryption -------------------------------------------------------------------

TEST_F(ArchiveTest, EncryptedMemberWithoutATerminalIsSkipped) {
  Write("src/secret.txt", "top secret");
  Write("src/plain.txt", "open");
  // Two separate calls, because -P encrypts whatever its call adds: secret.txt gets the password,
  // and plain.txt joins the same archive without one.
  ASSERT_EQ(RunTool({"zip", "-q", "-P", "pw", Path("enc.zip"), "secret.txt"}, Path("src")).code, 0);
  ASSERT_EQ(RunTool({"zip", "-q", Path("enc.zip"), "plain.txt"}, Path("src")).code, 0);
  fs::create_directories(Path("x"));
  Result r = RunTool({Pkunzip, "enc.zip", "x/"}, dir_);
  // The skipped member makes the run fail, although the plain one is extracted.
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("secret.txt: encrypted - skipped (no terminal"), std::string::npos)
      << r.all();
  EXPECT_EQ(Entries("x"), (std::vector<std::string>{"plain.txt"}));
}

struct PasswordCase {
  const char* name;
  const char* archiver;  // "zip" (traditional) or "7zz" (AES-256)
  const char* typed;
  // Whether the typed password should open the member; it selects the checks at the end of the
  // test.
  bool extracted;
};

class Password : public ArchiveTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Password, IsAskedOnTheTerminal) {
  Write("src/secret.txt", "top secret");
  // The two archivers cover the two kinds of ZIP encryption. Both use the password "right", which
  // the parameter's typed text either matches or misses.
  if (std::string(GetParam().archiver) == "zip")
    ASSERT_EQ(
        RunTool({"zip", "-q", "-P", "right", Path("enc.zip"), "secret.txt"}, Path("src")).code, 0);
  else
    ASSERT_EQ(RunTool({"7zz", "a", "-tzip", "-mem=AES256", "-pright", "-bso0", Path("enc.zip"),
                       "secret.txt"},
                      Path("src"))
                  .code,
              0);
  harness::Terminal t;
  t.Start(Pkunzip, {"enc.zip", "x/"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("Password for member secret.txt: ")) << t.Dump();
  t.Type(std::string(GetParam().typed) + "\r");
  int code = t.WaitExit();
  EXPECT_EQ(t.Dump().find(GetParam().typed), std::string::npos) << "echoed: " << t.Dump();
  if (GetParam().extracted) {
    EXPECT_EQ(code, 0) << t.Dump();
    EXPECT_EQ(Read("x/secret.txt"), "top secret");
  } else {
    // A wrong traditional password passes its one-byte check now and then;
    // the data check catches it then.
    EXPECT_NE(code, 0) << t.Dump();
    EXPECT_FALSE(Exists("x/secret.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Password,
                         ::testing::Values(PasswordCase{"TraditionalRight", "zip", "right", true},
                                           PasswordCase{"TraditionalWrong", "zip", "wrongpw",
                                                        false},
                                           PasswordCase{"AesRight", "7zz", "right", true},
                                           PasswordCase{"AesWrong", "7zz", "wrongpw", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Printer and screen ----------------------------------------------------------

TEST_F(ArchiveTest, PrinterIsLpOrAClearMessage) {
  Write("doc.txt", "print me\n");
  ASSERT_EQ(RunTool({Pkzip, "p.zip", "doc.txt"}, dir_).code, 0);
  // PATH names a directory that does not exist, so no lp can be found whatever is installed on the
  // host.
  Result none = RunTool({Pkunzip, "-p", "p.zip"}, dir_, "", {"PATH=" + Path("nobin")});
  EXPECT_NE(none.code, 0);
  EXPECT_NE(none.err.find("PKUNZIP: no printer (lp) available"), std::string::npos) << none.all();
  Write("bin/lp", "#!/bin/sh\ncat >> \"$(dirname \"$0\")/printed\"\n");
  chmod(Path("bin/lp").c_str(), 0755);
  // The system directories stay in PATH because the script needs cat and dirname; bin comes first
  // so that the script wins over a real lp.
  Result printed =
      RunTool({Pkunzip, "-p", "p.zip"}, dir_, "", {"PATH=" + Path("bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(printed.code, 0) << printed.all();
  EXPECT_EQ(Read("bin/printed"), "print me\n");
}

TEST_F(ArchiveTest, ScreenShowsAPageAtATime) {
  std::string text;
  // 40 rows do not fit on the 25-row screen, but what follows the first page does, so one key
  // press is enough.
  for (int i = 1; i <= 40; ++i) text += "row " + std::to_string(i) + "\n";
  Write("long.txt", text);
  ASSERT_EQ(RunTool({Pkzip, "s.zip", "long.txt"}, dir_).code, 0);
  harness::Terminal t;
  t.Start(Pkunzip, {"-cm", "s.zip"}, {}, dir_);
  ASSERT_TRUE(t.WaitForAnywhere("-- More --")) << t.Dump();
  // The first page ends with row 23, with the prompt below it. No number goes past 40, so the
  // prefix "row 23" cannot match another row.
  EXPECT_TRUE(RowStartsWith(t, "row 23")) << t.Dump();
  EXPECT_FALSE(RowStartsWith(t, "row 24")) << t.Dump();
  t.Type(" ");
  ASSERT_EQ(t.WaitExit(), 0) << t.Dump();
  EXPECT_TRUE(RowStartsWith(t, "row 40")) << t.Dump();
}

// ---- What the front end sends -----------------------------------------------------

TEST_F(ArchiveTest, FrontEndCommandTailsWithDosPaths) {
  // D: is the test directory; the list file sits in the listed directory.
  std::vector<std::string> drives = {"BKD_DRIVES=D=" + dir_};
  // Written just to make the directory UTIL exist, as PKZIP is to create its archive there.
  Write("UTIL/placeholder", "");
  Write("WORK/notes.txt", TextOf(50, 1));
  Write("WORK/LETTER.DOC", TextOf(80, 2));
  Write("WORK/files.$$$", "notes.txt\r\nLETTER.DOC\r\n");
  // The archive is given as a DOS path and must end up in UTIL under the test directory, while the
  // list file is looked up in the current directory WORK.
  Result zip =
      RunTool({Pkzip, "-ex", "D:\\UTIL\\NONAME.ZIP", "@files.$$$"}, Path("WORK"), "", drives);
  ASSERT_EQ(zip.code, 0) << zip.all();
  ASSERT_TRUE(Exists("UTIL/NONAME.ZIP"));
  Result list = RunTool({Pkzip, "-v", "D:\\UTIL\\NONAME.ZIP"}, Path("WORK"), "", drives);
  EXPECT_EQ(ParseListing(list.out).members.size(), 2u) << list.all();

  // The listing the reader takes the names from, and the tagged names.
  Result v = RunTool({Pkunzip, "-v", "NONAME.ZIP"}, Path("UTIL"), "", drives);
  Listing l = ParseListing(v.out);
  ASSERT_EQ(l.members.size(), 2u) << v.all();
  // Cuts up to 15 characters from the name column as the tagged name; for LETTER.DOC that is the
  // whole name of 10 characters.
  Write("UTIL/files.$$$", l.members[1].substr(59, 15) + "\r\n");
  Result x =
      RunTool({Pkunzip, "-o", "NONAME.ZIP", "D:\\OUT\\", "@files.$$$"}, Path("UTIL"), "", drives);
  ASSERT_EQ(x.code, 0) << x.all();
  EXPECT_EQ(Read("OUT/LETTER.DOC"), TextOf(80, 2));
  // notes.txt is in the archive but not in the list, so it must stay out.
  EXPECT_FALSE(Exists("OUT/notes.txt"));

  // A target typed with its own backslash, and test and view with "*.*".
  Write("UTIL/files.$$$", "*.*\r\n");
  // The argument really ends in two backslashes, one typed and one appended; the files must still
  // land in OUT2.
  Result x2 =
      RunTool({Pkunzip, "NONAME.ZIP", "D:\\OUT2\\\\", "@files.$$$"}, Path("UTIL"), "", drives);
  ASSERT_EQ(x2.code, 0) << x2.all();
  EXPECT_TRUE(Exists("OUT2/notes.txt"));
  // Test and view get a target directory as well, though neither extracts, and have to accept it.
  for (const char* sw : {"-t", "-v"}) {
    Result r =
        RunTool({Pkunzip, sw, "NONAME.ZIP", "D:\\UTIL\\", "@files.$$$"}, Path("UTIL"), "", drives);
    EXPECT_EQ(r.code, 0) << sw << ": " << r.all();
  }
}

TEST_F(ArchiveTest, NamesThatMatchNothingAreReported) {
  Write("a.txt", "a");
  ASSERT_EQ(RunTool({Pkzip, "n.zip", "a.txt"}, dir_).code, 0);
  // Each case pairs a command with the message expected on standard error. They cover both tools,
  // with names given directly, by wildcard and by list file, and list files that are missing.
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{Pkunzip, "n.zip", "x/", "@files.$$$"}, "no member matches NO FILES SELECTED"},
      {{Pkunzip, "n.zip", "x/", "@nolist.$$$"}, "cannot read list file nolist.$$$"},
      {{Pkzip, "new.zip", "nothing*.txt"}, "no file matches nothing*.txt"},
      {{Pkzip, "new.zip", "@nolist.$$$"}, "cannot read list file nolist.$$$"},
      {{Pkzip, "-d", "n.zip", "absent.txt"}, "no member matches absent.txt"},
  };
  // Written before the first run. The line is looked up as one name despite its blanks, and no
  // member is called that.
  Write("files.$$$", "NO FILES SELECTED\r\n");
  for (const Case& c : cases) {
    Result r = RunTool(c.argv, dir_);
    EXPECT_NE(r.code, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.all();
  }
  // A run that found nothing to pack must not leave an empty archive behind.
  EXPECT_FALSE(Exists("new.zip"));
  EXPECT_FALSE(Exists("x/a.txt"));
  // The failed deletion has left the archive with its one member.
  EXPECT_EQ(RunTool({"unzip", "-Z1", "n.zip"}, dir_).out, "a.txt\n");
}

// Names of DOS devices (NUL, CON, AUX.C, ...) were never files on DOS: a
// wildcard never picks up such a file or member; a name given exactly is
// taken as it stands.
TEST_F(ArchiveTest, WildcardsNeverPickUpDeviceNames) {
  // The device names come with and without an extension, in mixed case and in a subdirectory;
  // a.txt and src/b.log are the ordinary files that the wildcards should find.
  for (const char* f : {"a.txt", "nul.txt", "aux.c", "Con", "src/lpt1.log", "src/b.log"})
    Write(f, f);
  // The second pattern has a backslash, yet its member is stored as "src/b.log" with a forward
  // slash.
  ASSERT_EQ(RunTool({Pkzip, "w.zip", "*.*", "src\\*.log"}, dir_).code, 0);
  EXPECT_EQ(Lines(RunTool({"unzip", "-Z1", "w.zip"}, dir_).out),
            (std::vector<std::string>{"a.txt", "src/b.log"}));
  ASSERT_EQ(RunTool({Pkzip, "e.zip", "aux.c"}, dir_).code, 0);
  EXPECT_EQ(RunTool({"unzip", "-Z1", "e.zip"}, dir_).out, "aux.c\n");
  // Made with zip and exact names, so that the device names are certain to be members before
  // PKUNZIP's wildcards are tried.
  ASSERT_EQ(RunTool({"zip", "-q", Path("all.zip"), "a.txt", "nul.txt", "aux.c", "Con",
                     "src/lpt1.log", "src/b.log"},
                    dir_)
                .code,
            0);
  Result r = RunTool({Pkunzip, "all.zip", "out/", "*.*", "src/*.log"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_TRUE(Exists("out/a.txt"));
  // Accepts the member with or without its directory, since this test is about which members are
  // picked and not where they go. The list below therefore looks for lpt1.log in both places.
  EXPECT_TRUE(Exists("out/src/b.log") || Exists("out/b.log")) << r.all();
  for (const char* device :
       {"out/nul.txt", "out/aux.c", "out/Con", "out/src/lpt1.log", "out/lpt1.log"})
    EXPECT_FALSE(Exists(device)) << device;
  r = RunTool({Pkunzip, "all.zip", "one/", "nul.txt"}, dir_);
  EXPECT_EQ(r.code, 0) << r.all();
  EXPECT_TRUE(Exists("one/nul.txt"));
}

TEST_F(ArchiveTest, UnwritableTargetIsAClearError) {
  Write("a.txt", "a");
  // PKZIP does not create missing directories for the archive itself, so this path must give an
  // error.
  Result r = RunTool({Pkzip, Path("no/such/dir/x.zip"), "a.txt"}, dir_);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.all();
}

TEST_F(ArchiveTest, Zip64ForMembersOver4GiB) {
  { std::ofstream f(Path("huge.bin")); }
  // 4294967296 + 12345 = 4294979641 bytes, more than a 32-bit size field can hold, so the entry
  // needs the Zip64 form. The file is all zeros and is extended without writing them.
  fs::resize_file(Path("huge.bin"), (4ULL << 30) + 12345);
  Write("tail.txt", "after the big one");
  Result r = RunTool({Pkzip, "-es", "z64.zip", "huge.bin", "tail.txt"}, dir_);
  ASSERT_EQ(r.code, 0) << r.all();
  Result l = RunTool({"unzip", "-lv", "z64.zip"}, dir_);
  EXPECT_EQ(l.code, 0) << l.all();
  // The exact size, in decimal, as unzip reads it back; a size cut to 32 bits would show as 12345.
  EXPECT_NE(l.out.find("4294979641"), std::string::npos) << l.out;
  Result t = RunTool({Pkunzip, "-t", "z64.zip"}, dir_);
  EXPECT_EQ(t.code, 0) << t.all();
  // Reading the member behind the big one shows that its position in the archive was recorded
  // correctly.
  Result p = RunTool({"unzip", "-p", "z64.zip", "tail.txt"}, dir_);
  EXPECT_EQ(p.out, "after the big one");
}
