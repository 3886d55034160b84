// The Extract Files screen on a big archive, through a whole UNZIP job of
// the real bkd, PKUNZIP.EXE and COMMAND.COM on the scenario harness (where
// extract_screen_bench runs the step alone): extract_job_bench RUNS ROUNDS
// ARCHIVE...
//
// Each ARCHIVE holds members named M0000001.TXT, M0000002.TXT ... in that order
// and more of them than the screen lists (bench/extract_job.sh makes
// them). Each run copies one into C:\DATA of a fresh drive, starts bkd, tags
// it, chooses "Extract to Disk", begins and names C:\OUT, then times:
// - the listing run: from the interpreter's process (bkd's last child before
//   the screen) being seen to its end;
// - from the end of the listing run to the Extract Files screen standing
//   whole (totals on row 4, the note on row 25, member 1 highlighted);
// - each key from being sent to the screen showing its effect: rounds of
//   Space, Down, PgDn, S, U and Up, then PgDn to the last listed member and
//   PgUp back to the first;
// - a full repaint of the screen (the terminal made too small, then its
//   size given back), time and bytes, as the yardstick for the keys.
// The run ends with Q. The archives are run in turn; medians and maxima are
// printed in milliseconds for each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harness::Key;

constexpr int FirstListRow = 5;
constexpr int ListRows = 14;
constexpr int NameColumn = 62;
constexpr int ListedMembers = 1000;  // the members the screen holds
constexpr const char* Tag = "\x10";

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// True while bkd has a child process (reaped or not).
bool HasChild(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::string s;
  return static_cast<bool>(in >> s);
}

bool Fail(const std::string& what, const harness::Terminal& t) {
  std::fprintf(stderr, "extract_job_bench: %s\n%s", what.c_str(), t.Dump().c_str());
  return false;
}

// From the start screen to the browser's directory \DATA as work directory.
bool ToDataDirectory(harness::Terminal& t) {
  if (!screen::WaitStartScreen(t)) return Fail("no start screen", t);
  t.Type(" ");
  if (!t.WaitForText(screen::ActionWord.column, screen::ActionWord.row, "UNZIP "))
    return Fail("no UNZIP action", t);
  t.Press(Key::Enter);
  if (!t.WaitForText(1, 4, "ROOT DIRECTORY")) return Fail("no browser", t);
  int row = 0;
  t.WaitFor([&] {
    for (int r = 5; r <= 19 && row == 0; ++r)
      if (t.Text(1, r, 6) == "\\DATA ") row = r;
    return row != 0;
  });
  if (row == 0) return Fail("no DATA line", t);
  if (row > 4) t.Press(Key::Down, row - 4);
  t.Type("G");
  if (!t.WaitForText(1, 3, "DIR = C:\\DATA")) return Fail("no file screen", t);
  return true;
}

// Tags the archive (the only entry), Extract to Disk, Begin, target C:\OUT.
bool StartUnzipJob(harness::Terminal& t) {
  if (!ToDataDirectory(t)) return false;
  t.Type(" ");
  if (!t.WaitFor([&] { return t.Text(2, 4, 1) == Tag; })) return Fail("no tag", t);
  t.Press(Key::F9);
  if (!t.WaitForText(40, 18, "   Input Selection: ")) return Fail("no UNZIP menu", t);
  t.Type("1");
  if (!t.WaitForText(60, 17, "1")) return Fail("no option 1", t);
  t.Press(Key::Enter);
  if (!t.WaitFor([&] { return t.Text(40, 18, 20) != "   Input Selection: "; }))
    return Fail("menu stays", t);
  t.Type("B");
  if (!t.WaitForAnywhere("or  [ESC] to select more files")) return Fail("no Begin", t);
  t.Press(Key::Enter);
  if (!t.WaitForAnywhere("Default = [C:\\TOOLS] :")) return Fail("no target prompt", t);
  t.Type("C:\\OUT\r");
  return true;
}

bool ScreenStands(const harness::Terminal& t) {
  return screen::HelpActionText(t) == " EXTRACT  " && t.At(3, FirstListRow).bg == 6 &&
         t.CursorRow() == FirstListRow && t.CursorColumn() == 1 &&
         t.Row(4).find("File(s)") != std::string::npos &&
         t.Row(25).find("Listed ") != std::string::npos;
}

struct RunTimes {
  double listing = 0;   // the listing run
  double toScreen = 0;  // its end to the screen
};

// Waits for the screen, noting when bkd's last child before it began and
// ended.
bool TimeToScreen(harness::Terminal& t, RunTimes* out) {
  Clock::time_point deadline = Clock::now() + std::chrono::minutes(5);
  Clock::time_point childStart{}, childEnd{};
  bool child = false;
  while (Clock::now() < deadline) {
    t.Pump(1);
    bool now = HasChild(t.Pid());
    if (!child && now) childStart = Clock::now();
    if (child && !now) childEnd = Clock::now();
    child = now;
    if (!child && ScreenStands(t)) {
      if (childEnd == Clock::time_point{}) return Fail("no child seen", t);
      out->listing = Ms(childStart, childEnd);
      out->toScreen = Ms(childEnd, Clock::now());
      return true;
    }
  }
  return Fail("no Extract Files screen", t);
}

std::string Member(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "M%07d.TXT", i);
  return buf;
}

// The highlighted row (the cursor's) shows member i.
bool HighlightOn(const harness::Terminal& t, int i) {
  int r = t.CursorRow();
  return t.Text(NameColumn, r, 12) == Member(i) && t.At(3, r).bg == 6 && t.CursorColumn() == 1;
}

bool VisibleTags(const harness::Terminal& t, bool tagged) {
  for (int r = FirstListRow; r < FirstListRow + ListRows; ++r)
    if ((t.Text(2, r, 1) == Tag) != tagged) return false;
  return true;
}

// Per key: the times and the bytes the terminal received for it.
struct KeyFigures {
  std::vector<double> ms, bytes;
};
using Timings = std::map<std::string, KeyFigures>;

// Sends a key and times it until done() holds; its bytes are those read
// until the program has been quiet for 20 ms after that.
template <typename Send, typename Done>
bool TimeKey(harness::Terminal& t, Timings& out, const std::string& name, Send send, Done done) {
  unsigned long long bytes = t.BytesRead();
  Clock::time_point start = Clock::now();
  send();
  if (!t.WaitFor(done, 30000)) return Fail("no effect of " + name, t);
  out[name].ms.push_back(Ms(start, Clock::now()));
  for (unsigned long long seen = 0; seen != t.BytesRead();) {
    seen = t.BytesRead();
    t.Pump(20);
  }
  out[name].bytes.push_back(static_cast<double>(t.BytesRead() - bytes));
  return true;
}

// Times a move key that leaves the highlight on member to.
bool TimeMove(harness::Terminal& t, Timings& out, const std::string& name, Key key, int to) {
  return TimeKey(
      t, out, name, [&] { t.Press(key); }, [&] { return HighlightOn(t, to); });
}

bool TimeKeys(harness::Terminal& t, Timings& out, int rounds) {
  int at = 1;
  for (int k = 0; k < rounds && at + 16 < ListedMembers; ++k) {
    if (!TimeKey(
            t, out, "Space", [&] { t.Type(" "); },
            [&] { return HighlightOn(t, at) && t.Text(2, t.CursorRow(), 1) == Tag; }))
      return false;
    if (!TimeMove(t, out, "Down", Key::Down, ++at)) return false;
    at += 14;
    if (!TimeMove(t, out, "PgDn", Key::PgDn, at)) return false;
    if (!TimeKey(
            t, out, "S", [&] { t.Type("S"); }, [&] { return VisibleTags(t, true); }))
      return false;
    if (!TimeKey(
            t, out, "U", [&] { t.Type("U"); }, [&] { return VisibleTags(t, false); }))
      return false;
    if (!TimeMove(t, out, "Up", Key::Up, --at)) return false;
  }
  while (at < ListedMembers) {
    at = std::min(at + 14, ListedMembers);
    if (!TimeMove(t, out, "PgDn", Key::PgDn, at)) return false;
  }
  while (at > 1) {
    at = std::max(at - 13, 1);
    if (!TimeMove(t, out, "PgUp", Key::PgUp, at)) return false;
  }
  return true;
}

// The terminal made too small, then given its size back: the time from the
// first byte of the repaint to the whole screen standing as before.
bool TimeRepaint(harness::Terminal& t, Timings& out) {
  std::vector<std::string> before;
  for (int r = 1; r <= 25; ++r) before.push_back(t.Row(r));
  auto same = [&] {
    for (int r = 1; r <= 25; ++r)
      if (t.Row(r) != before[static_cast<std::size_t>(r - 1)]) return false;
    return true;
  };
  t.Resize(80, 20);
  if (!t.WaitFor([&] { return !same(); })) return Fail("no too-small message", t);
  // The message may come twice (the signal, then the next look at the
  // size): the terminal is given its size back once it has been quiet.
  for (unsigned long long seen = 0; seen != t.BytesRead();) {
    seen = t.BytesRead();
    t.Pump(300);
  }
  // The program may notice the size only at its next look (every 250 ms),
  // so the time runs from the first byte of the repaint.
  unsigned long long bytes = t.BytesRead();
  t.Resize(80, 25);
  if (!t.WaitFor([&] { return t.BytesRead() != bytes; })) return Fail("no repaint", t);
  unsigned long long first = t.BytesRead() - bytes;
  if (!TimeKey(
          t, out, "repaint", [] {}, same))
    return false;
  out["repaint"].bytes.back() += static_cast<double>(first);
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// One whole run on a fresh drive.
bool Run(const std::string& archive, int rounds, bool show, RunTimes* times, Timings& keys) {
  harness::TempDrive drive;
  drive.MakeDir("TOOLS");
  drive.MakeDir("DATA");
  drive.MakeDir("OUT");
  std::string dist = harness::DistDir();
  for (const char* p : {"bkd", "COMMAND.COM", "PKZIP.EXE", "PKUNZIP.EXE"})
    fs::copy_file(dist + "/" + p, drive.Path() + "/TOOLS/" + p);
  fs::copy_file(archive, drive.Path() + "/DATA/BIG.ZIP");
  harness::Terminal t;
  t.Start(drive.Path() + "/TOOLS/bkd", {}, {drive.DrivesEnv('C')}, drive.Path() + "/TOOLS");
  if (!StartUnzipJob(t) || !TimeToScreen(t, times)) return false;
  if (show) std::printf("row 4: %s\nrow 25: %s\n", t.Row(4).c_str(), t.Row(25).c_str());
  if (!TimeKeys(t, keys, rounds) || !TimeRepaint(t, keys)) return false;
  t.Type("Q");
  return true;
}

// The figures of one archive over its runs.
struct ArchiveFigures {
  std::string path;
  std::vector<double> listing, toScreen;
  Timings keys;
};

void Report(const ArchiveFigures& a) {
  std::size_t runs = a.listing.size();
  std::printf("%s\n", a.path.c_str());
  std::printf("  listing run, %zu runs: median %.1f ms, max %.1f ms\n", runs, Median(a.listing),
              Max(a.listing));
  std::printf("  listing end to Extract Files screen, %zu runs: median %.1f ms, max %.1f ms\n",
              runs, Median(a.toScreen), Max(a.toScreen));
  for (const auto& [name, k] : a.keys)
    std::printf("  %-7s %4zu times: median %.2f ms, max %.2f ms; median %.0f bytes, max %.0f\n",
                name.c_str(), k.ms.size(), Median(k.ms), Max(k.ms), Median(k.bytes), Max(k.bytes));
}

}  // namespace

// Runs the archives in turn, one run of each a round, so that the load of
// the machine falls on all of them alike.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: extract_job_bench RUNS ROUNDS ARCHIVE...\n");
    return 2;
  }
  int runs = std::max(1, std::atoi(argv[1]));
  int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<ArchiveFigures> archives;
  for (int a = 3; a < argc; ++a) archives.push_back({argv[a], {}, {}, {}});
  for (int run = 0; run < runs; ++run)
    for (ArchiveFigures& a : archives) {
      RunTimes times;
      if (!Run(a.path, rounds, run == 0, &times, a.keys)) return 1;
      a.listing.push_back(times.listing);
      a.toScreen.push_back(times.toScreen);
      std::printf("run %d %s: listing run %.1f ms, its end to the screen %.1f ms\n", run + 1,
                  a.path.c_str(), times.listing, times.toScreen);
      std::fflush(stdout);
    }
  for (const ArchiveFigures& a : archives) Report(a);
  return 0;
}
