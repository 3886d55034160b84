// The archivers' overall progress: members and bytes done of the total, in
// place on a terminal at most four times a second, plain lines at each
// tenth when the output is not a terminal, nothing extra on short runs.
// The clock is the test's; one run of the real PKZIP on a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/harness.h"
#include "tools/archive/progress.h"

namespace {

struct Recorder {
  std::string text;
  std::uint64_t now = 0;
};

void Record(const std::string& t, void* c) {
  static_cast<Recorder*>(c)->text += t;
}
std::uint64_t ClockOf(void* c) {
  return static_cast<Recorder*>(c)->now;
}

// What stands on an 80-column line after the output: carriage returns go
// back to the start of the current line.
std::string LastLine(const std::string& out) {
  std::string line;
  std::size_t col = 0;
  for (char ch : out) {
    if (ch == '\n') {
      line.clear();
      col = 0;
    } else if (ch == '\r') {
      col = 0;
    } else {
      if (col < line.size())
        line[col] = ch;
      else
        line += ch;
      ++col;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST(Progress, TotalsTellMembersBytesAndPercent) {
  Recorder r;
  archive::Progress p(false, 79, Record, ClockOf, &r);
  p.Start(10, 300000000);
  p.Advance(120000000);
  p.MemberDone("  Adding: A");
  p.MemberDone("  Adding: B");
  p.MemberDone("  Adding: C");
  EXPECT_EQ(p.Totals(), "3 of 10 members, 120 of 300 MB, 40%");
}

TEST(Progress, UnitFollowsTheTotal) {
  struct Case {
    std::uint64_t done, total;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0 of 1 members, 0 of 0 bytes, 0%"},
      {500, 9999, "0 of 1 members, 500 of 9999 bytes, 5%"},
      {5000, 20000, "0 of 1 members, 5 of 20 KB, 25%"},
      {4300000000, 8600000000, "0 of 1 members, 4300 of 8600 MB, 50%"},
      {4300000000, 86000000000, "0 of 1 members, 4 of 86 GB, 5%"},
  };
  for (const Case& c : cases) {
    Recorder r;
    archive::Progress p(false, 79, Record, ClockOf, &r);
    p.Start(1, c.total);
    p.Advance(c.done);
    EXPECT_EQ(p.Totals(), c.text);
  }
}

TEST(Progress, ShortRunShowsOnlyTheMemberLines) {
  for (bool terminal : {false, true}) {
    Recorder r;
    archive::Progress p(terminal, 79, Record, ClockOf, &r);
    p.Start(2, 2000);
    r.now = 300;
    p.Advance(1000);
    p.MemberDone("  Adding: A.TXT  Deflating (50%), done.");
    r.now = 900;
    p.Advance(1000);
    p.MemberDone("  Adding: B.TXT  Deflating (50%), done.");
    p.Finish();
    std::string eol = terminal ? "\n" : "\r\n";
    EXPECT_EQ(r.text, "  Adding: A.TXT  Deflating (50%), done." + eol +
                          "  Adding: B.TXT  Deflating (50%), done." + eol)
        << (terminal ? "terminal" : "plain");
  }
}

TEST(Progress, TerminalRedrawsTheTotalsInPlaceAtMostFourTimesASecond) {
  Recorder r;
  archive::Progress p(true, 79, Record, ClockOf, &r);
  p.Start(100, 100000);
  int draws = 0;
  for (int i = 1; i <= 100; ++i) {
    r.now = 1000 + static_cast<std::uint64_t>(i) * 10;  // one member each 10 ms
    std::size_t before = r.text.size();
    p.Advance(1000);
    p.MemberDone("  Adding: M" + std::to_string(i));
    if (r.text.find("Total:", before) != std::string::npos) ++draws;
  }
  // A second of members: the totals came four or five times, not a hundred.
  EXPECT_GE(draws, 3);
  EXPECT_LE(draws, 5);
  std::size_t last = r.text.rfind("   Total: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(r.text[last - 1], '\r') << "drawn in place";
  p.Finish();
  EXPECT_EQ(LastLine(r.text), "") << "the status line is gone at the end";
  EXPECT_EQ(r.text.find("\r\n"), std::string::npos);
}

TEST(Progress, MemberLineTakesTheStatusLinesPlace) {
  Recorder r;
  archive::Progress p(true, 79, Record, ClockOf, &r);
  p.Start(2, 2000);
  r.now = 1500;
  p.Advance(500);
  ASSERT_EQ(LastLine(r.text), "   Total: 0 of 2 members, 500 of 2000 bytes, 25%");
  p.MemberDone("  Adding: A");
  // The member line covers the whole status line.
  std::size_t nl = r.text.rfind('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string written = r.text.substr(r.text.rfind('\r', nl) + 1, nl - r.text.rfind('\r', nl) - 1);
  EXPECT_EQ(written.size(), std::string("   Total: 0 of 2 members, 500 of 2000 bytes, 25%").size());
  EXPECT_EQ(written.substr(0, 11), "  Adding: A");
  EXPECT_EQ(written.find_first_not_of(' ', 11), std::string::npos);
}

TEST(Progress, CurrentMemberComesFirstAndTheLineKeepsToItsWidth) {
  Recorder r;
  archive::Progress p(true, 60, Record, ClockOf, &r);
  p.Start(3, 300000);
  p.SetCurrent("  Adding: BIG.BIN  Deflating   0%");
  EXPECT_EQ(LastLine(r.text), "  Adding: BIG.BIN  Deflating   0%") << "shown at once";
  r.now = 2000;
  p.Advance(150000);
  r.now = 2300;
  p.SetCurrent("  Adding: BIG.BIN  Deflating  75%");
  std::string line = LastLine(r.text);
  EXPECT_EQ(line.substr(0, 33), "  Adding: BIG.BIN  Deflating  75%");
  EXPECT_EQ(line.size(), 60u);
  EXPECT_NE(line.find("  [0 of 3 members, 150 of"), std::string::npos) << line;
}

TEST(Progress, PlainLinesAtEachTenthAfterTheFirstSecond) {
  Recorder r;
  archive::Progress p(false, 79, Record, ClockOf, &r);
  p.Start(1, 1000);
  for (int i = 1; i <= 100; ++i) {
    r.now = static_cast<std::uint64_t>(i) * 50;  // five seconds in all
    p.Advance(10);
  }
  p.MemberDone("  Adding: ONE  Deflating (1%), done.");
  p.Finish();
  // Tenths passed from one second on: 20% (at 1 s) onwards.
  std::string expected;
  for (int pct = 20; pct <= 100; pct += 10)
    expected += "   Total: 0 of 1 members, " + std::to_string(pct * 10) + " of 1000 bytes, " +
                std::to_string(pct) + "%\r\n";
  expected += "  Adding: ONE  Deflating (1%), done.\r\n";
  EXPECT_EQ(r.text, expected);
}

// PKZIP on a terminal: the member under way with its percentage and,
// once the run has lasted a second, the totals beside it, in place.
TEST(ProgressOnTerminal, PkzipShowsTheTotalsBesideTheMemberUnderWay) {
  char tmpl[] = "/tmp/bkd-progress-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  { std::ofstream(dir + "/A.TXT") << "first member"; }
  { std::ofstream(dir + "/HUGE.BIN"); }
  std::filesystem::resize_file(dir + "/HUGE.BIN", 64ULL << 30);
  harness::Terminal t;
  t.Start(harness::DistDir() + "/PKZIP.EXE", {"-ex", "P.ZIP", "A.TXT", "HUGE.BIN"}, {}, dir);
  bool shown = t.WaitFor(
      [&] {
        for (int r = 1; r <= 25; ++r) {
          std::string row = t.Row(r);
          if (row.find("  Adding: HUGE.BIN  Deflating ") == 0 &&
              row.find("%  [1 of 2 members, ") != std::string::npos &&
              row.find(" of 68 GB, ") != std::string::npos)
            return true;
        }
        return false;
      },
      60000);
  EXPECT_TRUE(shown) << t.Dump();
  EXPECT_NE(t.Dump().find("  Adding: A.TXT  Storing (0%), done."), std::string::npos) << t.Dump();
  t.Signal(SIGINT);
  EXPECT_EQ(t.WaitExit(30000), 255) << t.Dump();
  std::filesystem::remove_all(dir);
}

}  // namespace
