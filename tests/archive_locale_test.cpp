// Names as PKZIP and PKUNZIP print them: in the locale's encoding when they
// are started from a Linux shell (a terminal or a pipe), in code page 437
// when they run under our DOS programs (bkd, COMMAND.COM) and so into the
// listing file unzip.lst.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace {

using harness::RunCommand;
using harness::TempDrive;

const std::string Cafe = "caf\xC3\xA9.txt";                // café.txt in UTF-8
const std::string CafeCp437 = "caf\x82.txt";               // in code page 437
const std::string CafeLatin1 = "caf\xE9.txt";              // in ISO-8859-1
const std::string Nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt, in no code page of the PC

std::string Dist(const char* file) {
  return harness::DistDir() + "/" + file;
}

// A drive with an archive holding both names.
struct Fixture {
  TempDrive drive;
  Fixture() { job_scenario::MakeArchive(drive, "NAMES.ZIP", {{Cafe, "one\n"}, {Nihon, "two\n"}}); }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool AllAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// An ISO-8859-1 locale made for the test; empty when localedef cannot.
std::string MakeLatin1Locale(const TempDrive& dir) {
  std::string out;
  if (RunCommand({"localedef", "-i", "fr_FR", "-f", "ISO-8859-1", dir.Path() + "/fr_FR.ISO-8859-1"},
                 "/", &out) != 0)
    return "";
  return dir.Path();
}

struct ShellCase {
  const char* name;
  std::vector<std::string> env;
};

TEST(ArchiveLocale, FromLinuxShellPipeNamesComeInTheLocale) {
  Fixture f;
  const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
  for (const char* tool : {"PKUNZIP.EXE", "PKZIP.EXE"}) {
    std::string out;
    EXPECT_EQ(RunCommand({Dist(tool), "-v", "NAMES.ZIP"}, f.drive.Path(), &out, utf8), 0) << out;
    EXPECT_TRUE(Has(out, Cafe)) << tool << "\n" << out;
    EXPECT_TRUE(Has(out, Nihon)) << tool << "\n" << out;
    EXPECT_FALSE(Has(out, CafeCp437)) << tool;
  }
  std::string out;
  EXPECT_EQ(
      RunCommand({Dist("PKUNZIP.EXE"), "-o", "NAMES.ZIP", "OUT\\"}, f.drive.Path(), &out, utf8), 0)
      << out;
  EXPECT_TRUE(Has(out, Cafe)) << out;
}

TEST(ArchiveLocale, AsciiLocaleGetsQuestionMarks) {
  Fixture f;
  std::string out;
  EXPECT_EQ(
      RunCommand({Dist("PKUNZIP.EXE"), "-v", "NAMES.ZIP"}, f.drive.Path(), &out, {"LC_ALL=C"}), 0)
      << out;
  EXPECT_TRUE(AllAscii(out)) << out;
  EXPECT_TRUE(Has(out, "caf?.txt")) << out;
  EXPECT_TRUE(Has(out, "??.txt")) << out;
}

TEST(ArchiveLocale, Latin1LocaleGetsLatin1) {
  TempDrive locales;
  std::string locpath = MakeLatin1Locale(locales);
  if (locpath.empty()) GTEST_SKIP() << "localedef cannot make fr_FR.ISO-8859-1";
  Fixture f;
  std::string out;
  EXPECT_EQ(RunCommand({Dist("PKUNZIP.EXE"), "-v", "NAMES.ZIP"}, f.drive.Path(), &out,
                       {"LOCPATH=" + locpath, "LC_ALL=fr_FR.ISO-8859-1"}),
            0)
      << out;
  EXPECT_TRUE(Has(out, CafeLatin1)) << out;
  EXPECT_TRUE(Has(out, "??.txt")) << out;
}

// Under our DOS programs the text stays code page 437, whatever the locale
// and whether the output is a terminal, a pipe or a file.
TEST(ArchiveLocale, UnderOurDosProgramsNamesStayCodePage437) {
  Fixture f;
  // The tools lie on D:, as no host path outside the drives is run.
  const std::vector<std::string> utf8 = {
      "LC_ALL=C.UTF-8", "BKD_DRIVES=C=" + f.drive.Path() + ",D=" + harness::DistDir()};
  std::string out;
  // Our COMMAND.COM runs the tool into a pipe, and into the listing file.
  EXPECT_EQ(RunCommand({Dist("COMMAND.COM"), "/C", "D:\\PKUNZIP.EXE", "-v", "NAMES.ZIP"},
                       f.drive.Path(), &out, utf8),
            0)
      << out;
  EXPECT_TRUE(Has(out, CafeCp437)) << out;
  EXPECT_FALSE(Has(out, Cafe)) << out;
  EXPECT_EQ(RunCommand(
                {Dist("COMMAND.COM"), "/C", "D:\\PKUNZIP.EXE", "-v", "NAMES.ZIP", ">", "unzip.lst"},
                f.drive.Path(), &out, utf8),
            0)
      << out;
  std::string listing = f.drive.ReadFile("unzip.lst");
  EXPECT_TRUE(Has(listing, CafeCp437)) << listing;
  EXPECT_TRUE(Has(listing, "??.txt")) << listing;
  // A child of the front end carries the same marker.
  EXPECT_EQ(RunCommand({Dist("PKZIP.EXE"), "-v", "NAMES.ZIP"}, f.drive.Path(), &out,
                       {"LC_ALL=C.UTF-8", "BKD_COMMAND_TAIL= -v NAMES.ZIP"}),
            0)
      << out;
  EXPECT_TRUE(Has(out, CafeCp437)) << out;
}

// Under bkd the tool's output lands on the child screen in code page 437:
// the UNZIP View job shows café as the PC did.
TEST(ArchiveLocale, UnderFrontEndListingShowsCodePage437) {
  job_scenario::Session s;
  job_scenario::MakeArchive(s.drive, "DATA/NAMES.ZIP", {{Cafe, "one\n"}});
  s.InstallPrograms();
  s.Start();
  ASSERT_NO_FATAL_FAILURE(s.ToFileScreen("DATA", true));
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.OpenUnzipMenu();
  s.ChooseUnzipOption("8", "8               ");
  s.LeaveMenu();
  s.Begin();
  s.term.Press(harness::Key::Enter);
  EXPECT_TRUE(s.WaitFor(CafeCp437)) << s.term.Dump();
}

}  // namespace
