// A batch line that names a batch file hands over to it, as on DOS: the
// interpreter goes on in that file and never comes back to the first. A
// file that names itself loops until Ctrl-C (and Y to the question), in
// flat memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

// Lines of a file written by the batch files ("echo ... >> LOG.TXT").
std::vector<std::string> LogLines(const harness::TempDrive& drive) {
  std::vector<std::string> lines;
  std::ifstream in(drive.Path() + "/LOG.TXT", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Resident memory of a process in kB, from /proc; -1 when gone.
long ResidentKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = -1;
      in >> kb;
      return kb;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

struct HandOverCase {
  const char* title;
  std::vector<std::pair<const char*, const char*>> files;
  const char* line;  // after "/C"
  std::vector<std::string> log;
};

TEST(BatchHandOver, ABatchFileNamingAnotherGoesOnThereAndNeverReturns) {
  const HandOverCase cases[] = {
      {"a names b",
       {{"A.BAT", "@echo off\r\necho a1 >> LOG.TXT\r\nb\r\necho a2 >> LOG.TXT\r\n"},
        {"B.BAT", "@echo off\r\necho b1 >> LOG.TXT\r\n"}},
       "a",
       {"a1", "b1"}},
      {"a names b with parameters, b names c",
       {{"A.BAT", "@echo off\r\necho a1 >> LOG.TXT\r\nb one two\r\necho a2 >> LOG.TXT\r\n"},
        {"B.BAT", "@echo off\r\necho b %1 %2 >> LOG.TXT\r\nc\r\necho b2 >> LOG.TXT\r\n"},
        {"C.BAT", "@echo off\r\necho c1 >> LOG.TXT\r\n"}},
       "a",
       {"a1", "b one two", "c1"}},
      {"b named after if",
       {{"A.BAT", "@echo off\r\nif exist B.BAT b\r\necho a2 >> LOG.TXT\r\n"},
        {"B.BAT", "@echo off\r\necho b1 >> LOG.TXT\r\n"}},
       "a",
       {"b1"}},
      {"a counter that names itself until it is done",
       {{"COUNT.BAT",
         "@echo off\r\necho %1 >> LOG.TXT\r\nif %1==xxx goto end\r\ncount %1x\r\n:end\r\n"}},
       "count x",
       {"x", "xx", "xxx"}},
  };
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.title);
    harness::TempDrive drive;
    for (const auto& [name, text] : c.files) drive.MakeFile(name, text);
    std::string out;
    EXPECT_EQ(harness::RunCommand({harness::DistDir() + "/COMMAND.COM", "/C", c.line}, drive.Path(),
                                  &out, {drive.DrivesEnv()}),
              0)
        << out;
    EXPECT_EQ(LogLines(drive), c.log) << out;
  }
}

// x.bat holding "x" runs on and on without growing, and Ctrl-C ends it.
// Bounded by the lines it writes, not by time.
TEST(BatchHandOver, ABatchFileNamingItselfLoopsInFlatMemoryUntilCtrlC) {
  harness::TempDrive drive;
  // Each round also writes to the screen, which wakes the harness's wait.
  drive.MakeFile("X.BAT", "@echo off\r\necho x >> LOG.TXT\r\necho round\r\nx\r\n");
  harness::Terminal t;
  // Under AddressSanitizer freed memory is held back in a quarantine, which
  // would pass for growth; without it the option is not read.
  t.Start(
      harness::DistDir() + "/COMMAND.COM", {"/C", "x"},
      {drive.DrivesEnv(), "ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0"},
      drive.Path());
  auto linesAtLeast = [&](std::size_t n) {
    return t.WaitFor([&] { return !t.Running() || LogLines(drive).size() >= n; }, 120000);
  };
  ASSERT_TRUE(linesAtLeast(2000)) << t.Dump();
  ASSERT_TRUE(t.Running()) << "ended after " << LogLines(drive).size() << " rounds\n" << t.Dump();
  long early = ResidentKb(t.Pid());
  ASSERT_TRUE(linesAtLeast(30000)) << t.Dump();
  ASSERT_TRUE(t.Running()) << "ended after " << LogLines(drive).size() << " rounds\n" << t.Dump();
  long late = ResidentKb(t.Pid());
  EXPECT_GT(early, 0);
  EXPECT_LT(late - early, 1024) << "resident memory grew from " << early << " kB to " << late
                                << " kB";
  t.Press(harness::Key::CtrlC);
  // As on DOS, the batch job asks before it ends.
  ASSERT_TRUE(t.WaitForAnywhere("Terminate batch job (Y/N)? ", 20000)) << t.Dump();
  t.Type("y");
  int code = t.WaitExit(20000);
  EXPECT_NE(code, -1) << "still running after Ctrl-C\n" << t.Dump();
  EXPECT_NE(code, 128 + SIGSEGV) << t.Dump();
}

}  // namespace
