// COMMAND.COM's dir with the DOS switches /P /W /S /B /A /O and "Invalid
// switch - /X"; PROMPT with its $ codes, VOL, DATE and TIME (shown; the
// clock is not set from here).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/command_program.h"
#include "tests/harness/harness.h"

namespace {

using commandtest::CommandProgram;

// The free space of a listing, which the test cannot know, as "N".
// The free space as N, and the volume's serial number (the host file
// system's, never the same twice) as S.
std::string FreeAsN(const std::string& out) {
  std::string s = std::regex_replace(out, std::regex("[0-9,]+ bytes free"), "N bytes free");
  return std::regex_replace(s, std::regex("Serial Number is [0-9A-F]{4}-[0-9A-F]{4}\n"),
                            "Serial Number is S\n");
}

class DirProgram : public CommandProgram {
 protected:
  void SetUp() override {
    drive.MakeFile("b.txt", "12345");
    drive.MakeFile("a.log", "1");
    drive.MakeFile(".hid", "hidden");
    drive.MakeFile("SUB/c.txt", "123");
    chmod((drive.Path() + "/a.log").c_str(), 0444);
    Stamp("b.txt", 2020);
    Stamp("a.log", 2021);
    Stamp("SUB/c.txt", 2022);
    Stamp("SUB", 2023);
  }

  // Sets a file's time to 2 January of year, 03:04 local time.
  void Stamp(const std::string& rel, int year) {
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_isdst = -1;
    utimbuf times = {std::mktime(&t), std::mktime(&t)};
    utime((drive.Path() + "/" + rel).c_str(), &times);
  }
};

struct DirCase {
  const char* line;
  const char* output;  // CR LF as LF, the free space as N
};

const DirCase DirCases[] = {
    {"dir /b", "a.log\nb.txt\nSUB\n"},
    {"dir /B /A", ".hid\na.log\nb.txt\nSUB\n"},
    {"dir /b /a:d", "SUB\n"},
    {"dir /b /a-d", ".hid\na.log\nb.txt\n"},
    {"dir /b /ar", "a.log\n"},
    {"dir /b /a:h", ".hid\n"},
    {"dir /b /a:-h-d", "a.log\nb.txt\n"},
    {"dir /b /os", "SUB\na.log\nb.txt\n"},
    {"dir /b /o:-s", "b.txt\na.log\nSUB\n"},
    {"dir /b /od", "b.txt\na.log\nSUB\n"},
    {"dir /b /o-d", "SUB\na.log\nb.txt\n"},
    {"dir /b /oe", "SUB\na.log\nb.txt\n"},
    {"dir /b /o", "SUB\na.log\nb.txt\n"},
    {"dir /b/o:-n", "SUB\nb.txt\na.log\n"},
    {"dir /b /s", "C:\\a.log\nC:\\b.txt\nC:\\SUB\nC:\\SUB\\c.txt\n"},
    {"dir /s /b *.txt", "C:\\b.txt\nC:\\SUB\\c.txt\n"},
    {"dir /b *.zzz", "File not found\n"},
    {"dir /x", "Invalid switch - /X\n"},
    {"dir /bogus", "Invalid switch - /BOGUS\n"},
    {"dir /w/q", "Invalid switch - /Q\n"},
    {"dir /a:z", "Invalid switch - /A:Z\n"},
    {"dir /o:x", "Invalid switch - /O:X\n"},
    {"dir",
     "\n Volume in drive C has no label\n Volume Serial Number is S\n Directory of C:\\\n\n"
     "01-02-21  03:04                 1 a.log\n"
     "01-02-20  03:04                 5 b.txt\n"
     "01-02-23  03:04    <DIR>          SUB\n"
     "               2 File(s)              6 bytes\n"
     "               1 Dir(s)  N bytes free\n"},
    {"dir /w",
     "\n Volume in drive C has no label\n Volume Serial Number is S\n Directory of C:\\\n\n"
     "a.log           b.txt           [SUB]           \n"
     "               2 File(s)              6 bytes\n"
     "               1 Dir(s)  N bytes free\n"},
    {"dir /s *.txt",
     "\n Volume in drive C has no label\n Volume Serial Number is S\n\n"
     " Directory of C:\\\n\n"
     "01-02-20  03:04                 5 b.txt\n"
     "               1 File(s)              5 bytes\n\n"
     " Directory of C:\\SUB\n\n"
     "01-02-22  03:04                 3 c.txt\n"
     "               1 File(s)              3 bytes\n\n"
     "     Total files listed:\n"
     "               2 File(s)              8 bytes\n"
     "               0 Dir(s)  N bytes free\n"},
};

TEST_F(DirProgram, SwitchesOfDos5) {
  for (const DirCase& c : DirCases) {
    SCOPED_TRACE(c.line);
    std::string out;
    RunLine(c.line, &out);
    EXPECT_EQ(FreeAsN(out), c.output);
  }
}

// dir /p waits for a key after each screenful and says where it goes on.
TEST_F(DirProgram, PauseWaitsAfterAScreenful) {
  for (int i = 10; i < 40; ++i) drive.MakeFile("many/f" + std::to_string(i) + ".txt");
  harness::Terminal term;
  StartPrompt(term);
  term.Type("dir /p many\r");
  ASSERT_TRUE(term.WaitForText(1, 25, "Press any key to continue . . .")) << term.Dump();
  term.Type("x");
  ASSERT_TRUE(term.WaitForAnywhere("(continuing C:\\many)")) << term.Dump();
  ASSERT_TRUE(term.WaitForAnywhere("bytes free")) << term.Dump();
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

struct SystemCase {
  const char* line;
  const char* pattern;  // a regular expression for the whole output
};

const SystemCase SystemCases[] = {
    {"vol",
     "\n Volume in drive C has no label\n Volume Serial Number is [0-9A-F]{4}-[0-9A-F]{4}\n"},
    {"vol c:",
     "\n Volume in drive C has no label\n Volume Serial Number is [0-9A-F]{4}-[0-9A-F]{4}\n"},
    {"vol q:", "Invalid drive specification\n"},
    {"date",
     "Current date is (Sun|Mon|Tue|Wed|Thu|Fri|Sat) [01][0-9]-[0-3][0-9]-[0-9]{4}\n"
     "Enter new date \\(mm-dd-yy\\): \n"},
    {"time", "Current time is [ 1][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{2}[ap]\nEnter new time: \n"},
    {"date 12-25-90", "The clock is the host's and cannot be set from here\n"},
    {"time 12:00", "The clock is the host's and cannot be set from here\n"},
};

TEST_F(CommandProgram, VolDateAndTime) {
  for (const SystemCase& c : SystemCases) {
    SCOPED_TRACE(c.line);
    std::string out;
    RunLine(c.line, &out);
    EXPECT_TRUE(std::regex_match(out, std::regex(c.pattern))) << out;
  }
}

// PROMPT's $ codes at the prompt; a date typed for DATE is refused.
TEST_F(CommandProgram, PromptCodesAndATypedDate) {
  harness::Terminal term;
  StartPrompt(term);
  term.Type("prompt $n$q$b$l$$$g\r");
  ASSERT_TRUE(term.WaitForText(1, 3, "C=|<$>")) << term.Dump();
  term.Type("prompt [$p]$_$v$g\r");
  ASSERT_TRUE(term.WaitForText(1, 6, "Brackenday COMMAND Version 5.00>")) << term.Dump();
  EXPECT_EQ(term.Row(5).substr(0, 6), "[C:\\] ");
  term.Type("prompt\r");
  ASSERT_TRUE(term.WaitForText(1, 8, "C:\\>")) << term.Dump();
  term.Type("date\r");
  ASSERT_TRUE(term.WaitForText(1, 10, "Enter new date (mm-dd-yy): ")) << term.Dump();
  term.Type("1-1-90\r");
  ASSERT_TRUE(term.WaitForText(1, 11, "The clock is the host's and cannot be set from here"))
      << term.Dump();
  term.Type("exit\r");
  EXPECT_EQ(term.WaitExit(), 0);
}

}  // namespace
