// COMMAND.COM's pipes and DOS's own filters: "a | b | c" through temporary
// files that are gone afterwards (also after Ctrl-C), never a host shell;
// MORE, SORT and FIND with their DOS switches, before any host program of
// the same name.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/command_program.h"
#include "tests/harness/harness.h"

namespace {

using commandtest::CommandProgram;

struct PipeCase {
  const char* line;
  const char* output;  // CR LF as LF
  int exitCode;
};

const PipeCase PipeCases[] = {
    {"type f.txt | sort", "apple\nBanana\ncherry pie\npear\n", 0},
    {"type f.txt | sort /R", "pear\ncherry pie\nBanana\napple\n", 0},
    {"sort /+2 < f.txt", "Banana\npear\ncherry pie\napple\n", 0},
    {"sort /x < f.txt", "Invalid switch - /X\n", 0},
    {"type f.txt | find \"an\"", "Banana\n", 0},
    {"type f.txt | find /I /N \"AN\"", "[3]Banana\n", 0},
    {"type f.txt | find /v \"p\"", "Banana\n", 0},
    {"type f.txt | find /c \"p\"", "3\n", 0},
    {"type f.txt | find \"kiwi\"", "", 1},
    {"find \"p\" f.txt", "\n---------- F.TXT\npear\napple\ncherry pie\n", 0},
    {"find /c \"p\" f.txt g.txt", "---------- F.TXT: 3\n---------- G.TXT: 0\n", 0},
    {"find \"cherry pie\" f.txt nofile.txt",
     "\n---------- F.TXT\ncherry pie\nFIND: File not found - NOFILE.TXT\n", 2},
    {"find pear f.txt", "FIND: Parameter format not correct\n", 2},
    {"find /x \"p\" f.txt", "FIND: Invalid switch\n", 2},
    {"find", "FIND: Required parameter missing\n", 2},
    {"type f.txt | find /v \"p\" | sort", "Banana\n", 0},
    {"type f.txt | upper | sort /r", "PEAR\nCHERRY PIE\nBANANA\nAPPLE\n", 0},
    {"dir /b | find \"f.\"", "f.txt\n", 0},
    {"echo shown | more", "shown\n", 0},
    {"echo \"a|b\"", "\"a|b\"\n", 0},
    {"echo a |", "Syntax error\n", 0},
    {"type f.txt | sort > sorted.txt", "", 0},
};

TEST_F(CommandProgram, PipesAndFilters) {
  drive.MakeFile("f.txt", "pear\r\napple\r\nBanana\r\ncherry pie\r\n");
  drive.MakeFile("g.txt", "none here\r\n");
  // Host programs of the filters' names come after ours.
  drive.MakeDir("BIN");
  for (const char* host : {"more", "sort", "find"})
    MakeScript(std::string("BIN/") + host, "echo host");
  MakeScript("BIN/UPPER.EXE", "tr a-z A-Z");
  std::string path = "PATH=" + drive.Path() + "/BIN:/usr/bin:/bin";
  const std::string before = Listing();
  for (const PipeCase& c : PipeCases) {
    SCOPED_TRACE(c.line);
    std::string out;
    EXPECT_EQ(RunLine(c.line, &out, {path}), c.exitCode);
    EXPECT_EQ(out, c.output);
    if (drive.Exists("sorted.txt")) {
      EXPECT_EQ(drive.ReadFile("sorted.txt"), "apple\r\nBanana\r\ncherry pie\r\npear\r\n");
      std::remove((drive.Path() + "/sorted.txt").c_str());
    }
    EXPECT_EQ(Listing(), before);  // no temporary file left
  }
}

// The descriptors of a process that point into dir, as /proc shows them.
std::vector<std::string> OpenFilesIn(int pid, const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char target[PATH_MAX];
    ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string t(target, static_cast<std::size_t>(n));
    if (t.rfind(dir + "/", 0) == 0) out.push_back(t);
  }
  return out;
}

// True when a child of pid runs the program of that name.
bool ChildNamed(int pid, const std::string& name) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int child = 0;
  while (children >> child) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string seen;
    if (std::getline(comm, seen) && seen == name) return true;
  }
  return false;
}

// While a pipe's first command runs, its output goes into a temporary file
// on the drive that has no name there; Ctrl-C stops the pipe, the next
// command never runs, and nothing is left on the drive.
TEST_F(CommandProgram, APipesTemporaryFileIsGoneAlsoAfterCtrlC) {
  harness::TempDrive marks;  // off the drive under test
  drive.MakeDir("BIN");
  MakeScript("BIN/SLOW.EXE", "echo data; touch \"" + marks.Path() + "/started\"; exec sleep 60");
  MakeScript("BIN/NEXT.EXE", "touch \"" + marks.Path() + "/next ran\"; cat");
  const std::string before = Listing();
  harness::Terminal term;
  StartPrompt(term, {"PATH=" + drive.Path() + "/BIN:/usr/bin:/bin"});
  term.Type("slow | next\r");
  // Until the first command is the sleep that Ctrl-C ends.
  bool sleeping = false;
  for (int i = 0; i < 1000 && !sleeping; ++i) {
    sleeping = ChildNamed(term.Pid(), "sleep");
    if (!sleeping) term.Pump(10);
  }
  ASSERT_TRUE(sleeping) << term.Dump();
  ASSERT_TRUE(marks.Exists("started"));
  std::vector<std::string> open = OpenFilesIn(term.Pid(), drive.Path());
  ASSERT_FALSE(open.empty()) << term.Dump();
  for (const std::string& file : open) {
    EXPECT_EQ(file, open[0]);  // one file, also as standard output
    EXPECT_NE(file.find("(deleted)"), std::string::npos) << file;
  }
  EXPECT_EQ(Listing(), before);
  term.Press(harness::Key::CtrlC);
  ASSERT_TRUE(term.WaitFor([&] { return term.Row(3).rfind("C:\\>", 0) == 0; })) << term.Dump();
  EXPECT_FALSE(marks.Exists("next ran"));
  EXPECT_EQ(Listing(), before);
  EXPECT_TRUE(OpenFilesIn(term.Pid(), drive.Path()).empty());
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 130);  // the last program's code: ended by Ctrl-C
}

// MORE shows a screenful, "-- More --", and the next one after a key.
TEST_F(CommandProgram, MoreShowsAScreenfulAtATime) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  drive.MakeFile("long.txt", text);
  harness::Terminal term;
  StartPrompt(term);
  term.Type("type long.txt | more\r");
  ASSERT_TRUE(term.WaitForText(1, 25, "-- More --")) << term.Dump();
  // Twenty-four lines, the typed line scrolled away above them.
  EXPECT_EQ(term.Row(1).substr(0, 7), "line 1 ");
  EXPECT_EQ(term.Row(24).substr(0, 8), "line 24 ");
  term.Type(" ");
  ASSERT_TRUE(term.WaitForAnywhere("line 30")) << term.Dump();
  ASSERT_TRUE(term.WaitFor([&] { return term.Row(25).rfind("C:\\>", 0) == 0; })) << term.Dump();
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

}  // namespace
