// The README's first steps, as a newcomer types them: bkd started in the
// installation directory with C: mapped onto a work folder and D: onto the
// installation directory.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"
#include "tests/job_scenario.h"

namespace {

using harness::Key;

// C: alone does not hold the start directory: a clear error, no screen.
TEST(ReadmeFirstSteps, StartOutsideEveryDriveIsRefused) {
  harness::TempDrive work;
  harness::Terminal term;
  term.Start(harness::DistDir() + "/bkd", {}, {"BKD_DRIVES=C=" + work.Path()}, harness::DistDir());
  EXPECT_EQ(term.WaitExit(), 1);
  EXPECT_TRUE(term.WaitForAnywhere("is on no DOS drive")) << term.Dump();
}

// cd build/dist && BKD_DRIVES=C=$HOME/work,D=$PWD ./bkd
TEST(ReadmeFirstSteps, ExampleRunsAZipJobOnTheWorkFolder) {
  job_scenario::Session s("");
  s.drive.MakeFile("DATA/NOTES.TXT", "notes notes notes\n");
  std::string dist = harness::DistDir();
  s.term.Start(dist + "/bkd", {}, {"BKD_DRIVES=C=" + s.drive.Path() + ",D=" + dist}, dist);
  ASSERT_TRUE(screen::WaitStartScreen(s.term)) << s.term.Dump();
  s.term.Type("C");
  ASSERT_TRUE(s.term.WaitForText(1, 4, "ROOT DIRECTORY")) << s.term.Dump();
  ASSERT_TRUE(s.term.WaitForText(1, 5, "\\DATA")) << s.term.Dump();
  s.term.Press(Key::Down);
  s.term.Type("G");
  ASSERT_TRUE(s.term.WaitForText(1, 3, "DIR = C:\\DATA")) << s.term.Dump();
  ASSERT_NO_FATAL_FAILURE(s.TagEntries({1}));
  s.Begin();
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("Default = [D:\\NONAME.ZIP] :")) << s.term.Dump();
  s.term.Type("C:\\SAVE.ZIP");
  s.term.Press(Key::Enter);
  ASSERT_TRUE(s.WaitFor("ZIP COMPLETE HIT RETURN ", 60000)) << s.term.Dump();
  EXPECT_TRUE(job_scenario::ArchiveTestsClean(s.drive.Path() + "/SAVE.ZIP"));
}

}  // namespace
