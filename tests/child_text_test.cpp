// What a child writes lands on the front end's screen in its own encoding:
// UTF-8 from host programs, code page 437 from our tools and DOS programs,
// a UTF-8 character cut between two writes joined again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/harness.h"

namespace {

using harness::Key;

constexpr const char* Prompt = "Enter DOS command [return = quit Shell]: ";

TEST(ChildText, HostUtf8AndCodePage437BothShowAsThePcCharacters) {
  harness::TempDrive drive;
  drive.MakeDir("PROG");
  std::string prog = drive.Path() + "/PROG";
  std::filesystem::copy_file(std::string(BKD_DRIVERS_DIR) + "/shell_driver",
                             prog + "/shell_driver");
  chmod((prog + "/shell_driver").c_str(), 0755);
  std::filesystem::create_symlink(harness::DistDir() + "/COMMAND.COM", prog + "/COMMAND.COM");
  // e-acute as UTF-8, as code page 437 (0x82), and as UTF-8 cut in two: the
  // rest of the cut character comes once the test writes to the fifo "go".
  std::string go = drive.Path() + "/go";
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  drive.MakeFile(
      "show", "#!/bin/sh\nprintf 'utf8 caf\\303\\251|cp437 caf\\202|cut caf\\303'\nread x <'" + go +
                  "'\nprintf '\\251|end\\n'\n");
  chmod((drive.Path() + "/show").c_str(), 0755);

  harness::Terminal term;
  term.Start(prog + "/shell_driver", {"shell"}, {drive.DrivesEnv()}, drive.Path());
  ASSERT_TRUE(term.WaitForText(1, 5, Prompt)) << term.Dump();
  term.Type("show");
  term.Press(Key::Enter);
  // The first part shows, the cut character held back; then the rest comes.
  ASSERT_TRUE(term.WaitForAnywhere("utf8 caf\x82|cp437 caf\x82|cut caf")) << term.Dump();
  std::ofstream(go) << "go\n";
  EXPECT_TRUE(term.WaitForAnywhere("utf8 caf\x82|cp437 caf\x82|cut caf\x82|end")) << term.Dump();
  ASSERT_TRUE(term.WaitForText(1, 7, Prompt)) << term.Dump();
  term.Press(Key::Enter);
}

}  // namespace
