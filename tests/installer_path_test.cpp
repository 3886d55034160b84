// The installer's search-path report when PATH holds entries that name no
// fixed directory: ".", an empty entry, a relative one. None of them counts
// as the installation directory (from any other directory they name another
// one), and a relative entry is shown as it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* title;
  std::vector<std::string> entries;  // "@" stands for the drive's host path
  const char* shown;                 // row 3: the report of the search path
  bool included;
};

TEST(InstallerPath, RelativeAndEmptyEntriesNeverCountAsTheInstallationDirectory) {
  const PathCase cases[] = {
      {"dot", {".", "@/DOS"}, "PATH=.;C:\\DOS", false},
      {"dot alone", {"."}, "PATH=.", false},
      {"an empty entry", {"@/DOS", ""}, "PATH=C:\\DOS", false},
      {"a leading empty entry", {"", "@/DOS"}, "PATH=C:\\DOS", false},
      {"relative, up and back", {"../TOOLS"}, "PATH=../TOOLS", false},
      {"relative, below", {"sub/bin", "@/DOS"}, "PATH=sub/bin;C:\\DOS", false},
      {"the directory itself", {".", "@/TOOLS"}, "PATH=.;C:\\TOOLS", true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDrive drive;
    drive.MakeDir("DOS");
    drive.MakeFile("TOOLS/PKZIP.EXE", "stand-in");
    drive.MakeFile("TOOLS/PKUNZIP.EXE", "stand-in");
    fs::copy_file(harness::DistDir() + "/COMMAND.COM", drive.Path() + "/TOOLS/COMMAND.COM");
    std::string path;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      std::string e = c.entries[i];
      if (!e.empty() && e[0] == '@') e = drive.Path() + e.substr(1);
      path += (i ? ":" : "") + e;
    }
    harness::Terminal t;
    t.Start(harness::DistDir() + "/bkdinst", {}, {drive.DrivesEnv('C'), "PATH=" + path},
            drive.Path() + "/TOOLS");
    ASSERT_TRUE(t.WaitForAnywhere("HIT RETURN to continue installing Brackenday in C:\\TOOLS"))
        << t.Dump();
    t.Press(harness::Key::Enter);
    ASSERT_TRUE(t.WaitForAnywhere("HIT RETURN TO CONTINUE...")) << t.Dump();
    t.Press(harness::Key::Enter);
    ASSERT_TRUE(t.WaitForAnywhere("HIT RETURN to continue...")) << t.Dump();
    std::string row3 = t.Row(3);
    while (!row3.empty() && row3.back() == ' ') row3.pop_back();
    EXPECT_EQ(row3, c.shown) << t.Dump();
    if (c.included) {
      EXPECT_TRUE(t.WaitForAnywhere("C:\\TOOLS is already included in your specified path", 2000))
          << t.Dump();
    } else {
      EXPECT_TRUE(t.WaitForAnywhere("C:\\TOOLS is not included in your specified path", 2000))
          << t.Dump();
      EXPECT_TRUE(t.WaitForAnywhere(std::string(c.shown) + ";C:\\TOOLS", 2000)) << t.Dump();
    }
  }
}

}  // namespace
