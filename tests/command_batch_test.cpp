// The batch language of DOS 5 in COMMAND.COM, as a table of batch files and
// command lines with the output DOS 5 gives for each: %0-%9 and SHIFT,
// CALL, FOR, %NAME%, IF [NOT] ERRORLEVEL/EXIST/==, GOTO, ECHO.; then
// Ctrl-C's "Terminate batch job (Y/N)?" on a terminal.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/command_program.h"
#include "tests/harness/harness.h"

namespace {

using commandtest::CommandProgram;

struct BatchCase {
  const char* title;
  std::vector<std::pair<const char*, const char*>> files;  // name, text (lines end CR LF)
  const char* line;                                        // after "/C"
  const char* output;                                      // CR LF as LF
};

const BatchCase BatchCases[] = {
    {"parameters and shift",
     {{"T.BAT",
       "@echo off\necho %0 %1 %2 %3\nshift\necho %0 %1 %2 [%9]\nshift\nshift\necho [%1]\n"}},
     "t one two three",
     "t one two three\none two three []\n[]\n"},
    {"quoted parameters stay one word",
     {{"Q.BAT", "@echo off\necho %1\necho %2\n"}},
     "q \"two words\" next",
     "\"two words\"\nnext\n"},
    {"call returns to the caller",
     {{"A.BAT", "@echo off\necho a1\ncall b one\necho a2 %1\n"},
      {"B.BAT", "@echo off\necho b %1\n"}},
     "a first",
     "a1\nb one\na2 first\n"},
    {"a called file's echo on ends with it",
     {{"A.BAT", "@echo off\ncall b\necho quiet again\n"}, {"B.BAT", "echo on\necho loud\n"}},
     "a",
     "\nC:\\>echo loud\nloud\nquiet again\n"},
    {"call of a program that is not a batch file",
     {{"A.BAT", "@echo off\ncall ver\necho after\n"}},
     "a",
     "\nBrackenday COMMAND Version 5.00\n\nafter\n"},
    {"without call control passes for good",
     {{"A.BAT", "@echo off\necho a1\nb\necho a2\n"}, {"B.BAT", "@echo off\necho b1\n"}},
     "a",
     "a1\nb1\n"},
    {"for over wildcards and words",
     {{"F.BAT", "@echo off\nfor %%f in (*.txt sub\\*.txt x,y) do echo [%%f]\n"},
      {"a.txt", ""},
      {"b.txt", ""},
      {"SUB/c.txt", ""}},
     "f",
     "[a.txt]\n[b.txt]\n[sub\\c.txt]\n[x]\n[y]\n"},
    {"for typed at the prompt", {}, "for %v in (one two) do echo %v", "one\ntwo\n"},
    {"for with a wildcard that matches nothing", {}, "for %v in (*.zzz) do echo %v", ""},
    {"for without parentheses", {}, "for %v in one do echo %v", "Syntax error\n"},
    {"for without do", {}, "for %v in (one) echo %v", "Syntax error\n"},
    {"environment variables",
     {{"E.BAT", "@echo off\nset GREETING=hello\necho %GREETING% world [%NOPE%] 100%%\n"}},
     "e",
     "hello world [] 100%\n"},
    {"if errorlevel",
     {{"L.BAT",
       "@echo off\nfail\nif errorlevel 3 echo ge3\nif errorlevel 4 echo ge4\n"
       "if not errorlevel 4 echo lt4\n"},
      {"FAIL.BAT", ""}},
     "l",
     "ge3\nlt4\n"},
    {"if exist and not exist",
     {{"X.BAT",
       "@echo off\nif exist a.txt echo yes\nif not exist z.txt echo no\n"
       "if exist *.txt echo wild\nif exist C:\\SUB\\NUL echo dir\n"
       "if exist SUB echo sub\nif not exist SUB echo no sub file\n"},
      {"a.txt", ""},
      {"SUB/c.txt", ""}},
     "x",
     "yes\nno\nwild\ndir\nno sub file\n"},
    {"if == compares exactly, quotes included",
     {{"S.BAT",
       "@echo off\nif \"%1\"==\"\" echo empty\nif %1==x echo is x\nif %1==X echo is X\n"
       "if not %1==y echo not y\n"}},
     "s x",
     "is x\nnot y\n"},
    {"if \"%1\"==\"\" without parameters",
     {{"S.BAT", "@if \"%1\"==\"\" echo empty\n"}},
     "s",
     "empty\n"},
    {"if with an empty side", {}, "if ==x echo y", "Syntax error\n"},
    {"goto ignores case and reads eight characters",
     {{"G.BAT", "@echo off\ngoto LongLabel9\necho skipped\n:longlabe\necho here\n"}},
     "g",
     "here\n"},
    {"goto a missing label ends the batch file",
     {{"G.BAT", "@echo off\ngoto nowhere\necho after\n"}},
     "g",
     "Label not found\n"},
    {"echo. and echo state",
     {{"E.BAT", "@echo off\necho.\necho.text\necho\n"}},
     "e",
     "\ntext\nECHO is off\n"},
    {"a bad command goes on with the next line",
     {{"B.BAT", "@echo off\nnosuchprogram\necho next\n"}},
     "b",
     "Bad command or file name\nnext\n"},
};

// Batch file texts are written with LF in the table; DOS files end lines
// with CR LF.
std::string DosText(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(CommandProgram, BatchLanguageOfDos5) {
  for (const BatchCase& c : BatchCases) {
    SCOPED_TRACE(c.title);
    for (const auto& e : std::filesystem::directory_iterator(drive.Path()))
      std::filesystem::remove_all(e.path());
    for (const auto& [name, text] : c.files) drive.MakeFile(name, DosText(text));
    if (drive.Exists("FAIL.BAT")) {
      std::remove((drive.Path() + "/FAIL.BAT").c_str());
      MakeScript("FAIL.EXE", "exit 3");
    }
    std::string out;
    RunLine(c.line, &out);
    EXPECT_EQ(out, c.output);
  }
}

// How often text stands on the screen.
int Count(const harness::Terminal& term, const std::string& text) {
  std::string screen = term.Dump();
  int n = 0;
  for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
    ++n;
  return n;
}

// Ctrl-C in a batch file asks "Terminate batch job (Y/N)?": N goes on with
// the next line, Y ends the batch file and the one that called it.
TEST_F(CommandProgram, CtrlCAsksWhetherTheBatchJobEnds) {
  drive.MakeFile("OUTER.BAT", DosText("@echo off\ncall inner\necho outer goes on\n"));
  drive.MakeFile("INNER.BAT", DosText("@echo off\necho one\npause\necho two\npause\necho three\n"));
  harness::Terminal term;
  StartPrompt(term);
  term.Type("outer\r");
  ASSERT_TRUE(term.WaitForAnywhere("Press any key to continue . . .")) << term.Dump();
  term.Press(harness::Key::CtrlC);
  ASSERT_TRUE(term.WaitForAnywhere("Terminate batch job (Y/N)? ")) << term.Dump();
  term.Type("x");  // only Y and N answer
  term.Type("n");
  ASSERT_TRUE(term.WaitForAnywhere("two")) << term.Dump();
  ASSERT_TRUE(term.WaitFor([&] { return Count(term, "Press any key to continue . . .") == 2; }))
      << term.Dump();
  term.Press(harness::Key::CtrlC);
  ASSERT_TRUE(term.WaitFor([&] { return Count(term, "Terminate batch job (Y/N)? ") == 2; }))
      << term.Dump();
  term.Type("y");
  ASSERT_TRUE(term.WaitFor([&] { return Count(term, "C:\\>") == 2; })) << term.Dump();
  std::string screen = term.Dump();
  EXPECT_EQ(screen.find("three"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("outer goes on"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Terminate batch job (Y/N)? n "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Terminate batch job (Y/N)? y "), std::string::npos) << screen;
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

// The system call a process is blocked in (-1 while it runs), from /proc.
long BlockedIn(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  f >> first;
  return first.empty() || first == "running" ? -1 : std::stol(first);
}

// Whether a signal sent to the process still waits for its handler.
bool SignalPending(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
        line.find_first_not_of("0\t ", 7) != std::string::npos)
      return true;
  return false;
}

struct EarlyCtrlCCase {
  const char* title;
  const char* batch;  // T.BAT, or "" for none
  const char* typed;  // the line typed at the prompt
  const char* shown;  // what must stand on the screen afterwards (a held
                      // echo may come out after the output it preceded)
  int prompts;        // how many "C:\>" then stand on it
};

const EarlyCtrlCCase EarlyCtrlCCases[] = {
    {"pause typed at the prompt", "", "pause\r", "Press any key to continue . . .", 2},
    {"pause in a batch file", "@echo off\npause\necho after\n", "t\r",
     "Terminate batch job (Y/N)? ", 1},
    {"the prompt after a command", "", "rem\r", "rem", 3},
};

// A Ctrl-C that comes while a prompt is still being written, before the
// wait for a key begins, still ends that wait. Output is held with Ctrl-S,
// so that the interpreter blocks writing the prompt, SIGINT is sent as the
// terminal would send it, and Ctrl-Q lets the prompt out.
TEST_F(CommandProgram, CtrlCJustBeforeTheWaitForAKeyEndsIt) {
  for (const EarlyCtrlCCase& c : EarlyCtrlCCases) {
    SCOPED_TRACE(c.title);
    [&] {
      if (*c.batch) drive.MakeFile("T.BAT", DosText(c.batch));
      harness::Terminal term;
      StartPrompt(term);
      term.Type("\x13");  // XOFF: the terminal takes no more output
      term.Type(c.typed);
      ASSERT_TRUE(harness::WaitUntil([&] { return BlockedIn(term.Pid()) == SYS_write; }, 10000));
      term.Signal(SIGINT);
      ASSERT_TRUE(harness::WaitUntil(
          [&] { return !SignalPending(term.Pid()) && BlockedIn(term.Pid()) == SYS_write; }, 10000));
      term.Type("\x11");  // XON
      ASSERT_TRUE(term.WaitForAnywhere(c.shown)) << term.Dump();
      EXPECT_TRUE(term.WaitFor([&] { return Count(term, "C:\\>") == c.prompts; }, 3000))
          << term.Dump();
      if (*c.batch) {
        term.Type("y");
        ASSERT_TRUE(term.WaitFor([&] { return Count(term, "C:\\>") == 2; })) << term.Dump();
        EXPECT_EQ(term.Dump().find("after"), std::string::npos) << term.Dump();
        std::remove((drive.Path() + "/T.BAT").c_str());
      }
      term.Type("exit\r");
      EXPECT_EQ(term.WaitExit(), 0) << term.Dump();
    }();
  }
}

}  // namespace
