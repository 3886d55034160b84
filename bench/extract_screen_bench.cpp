// The Extract Files screen of an UNZIP job on a big archive: how long after
// the listing run ends the screen stands, and how long each key takes there,
// beside one repaint of the whole screen. Run by hand:
//
//   extract_screen_bench [members] [rounds]      (default 100000 and 5)
//
// The step runs as the job runner calls it (tests/drivers/extract_driver)
// with the real COMMAND.COM and PKUNZIP.EXE on a temporary drive, in the
// scenario harness's pseudo-terminal. The listing run has ended when
// unzip.lst stops growing (its last growth is taken, looked at every
// millisecond); the screen stands when member 1 is highlighted on row 5
// under the help line's action word. A key's time runs from the press to
// the last byte the program writes for it (100 ms of quiet end it); the
// keys are pressed in turn, five rounds, so that each changes the screen. The
// repaint is the same first screen on an archive of 20 members (the listing
// read back in no time): the time from its listing's end to the screen.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using harness::Key;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Writes DATA/BIG.ZIP with members M0000001.TXT ... through Python's zipfile.
bool MakeArchive(const harness::TempDrive& drive, int members) {
  std::string cmd =
      "python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "  for i in range(int(sys.argv[2])): z.writestr('M%07d.TXT' % (i + 1), "
      "'member %d' % i)\" " +
      drive.Path() + "/DATA/BIG.ZIP " + std::to_string(members);
  return std::system(cmd.c_str()) == 0;
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool ScreenStands(const harness::Terminal& t) {
  harness::Cell c = t.At(3, 5);
  return t.Text(1, 24, 80).find(" EXTRACT  ") != std::string::npos && c.fg == 14 && c.bg == 6 &&
         t.CursorRow() == 5;
}

struct Opening {
  double afterListing = -1;  // from the listing's end to the screen, ms
  double total = -1;         // from the start to the screen, ms
};

// Starts the step on DATA/BIG.ZIP and waits for its screen.
Opening Open(harness::Terminal& t, const harness::TempDrive& drive) {
  std::string listing = drive.Path() + "/DATA/unzip.lst";
  fs::remove(listing);
  Opening o;
  auto start = Clock::now();
  t.Start(drive.Path() + "/TOOLS/extract_driver", {"C:\\TOOLS", " ", "BIG.ZIP"},
          {drive.DrivesEnv('C')}, drive.Path() + "/DATA");
  off_t seen = -1;
  auto grew = start;
  while (Clock::now() - start < std::chrono::seconds(120)) {
    t.Pump(1);
    off_t now = SizeOf(listing);
    if (now != seen) {
      seen = now;
      grew = Clock::now();
    }
    if (ScreenStands(t)) {
      auto at = Clock::now();
      o.afterListing = Ms(at - grew);
      o.total = Ms(at - start);
      return o;
    }
  }
  return o;
}

// A key of the screen: an extended key, or one typed as text.
struct KeyPress {
  Key key;
  const char* typed;  // or null
};

// The time from pressing key to the last byte written for it, in ms.
double KeyTime(harness::Terminal& t, const KeyPress& key) {
  t.Pump(20);
  unsigned long long before = t.BytesRead();
  auto press = Clock::now();
  if (key.typed)
    t.Type(key.typed);
  else
    t.Press(key.key);
  auto last = press;
  unsigned long long seen = before;
  while (Clock::now() - press < std::chrono::seconds(10)) {
    t.Pump(1);
    if (t.BytesRead() != seen) {
      seen = t.BytesRead();
      last = Clock::now();
    } else if (seen != before && Clock::now() - last > std::chrono::milliseconds(100)) {
      break;
    }
  }
  return Ms(last - press);
}

void Install(const harness::TempDrive& drive) {
  drive.MakeDir("TOOLS");
  drive.MakeDir("DATA");
  std::string dist = harness::DistDir();
  for (const char* p : {"COMMAND.COM", "PKUNZIP.EXE"})
    fs::copy_file(dist + "/" + p, drive.Path() + "/TOOLS/" + p);
  fs::copy_file(std::string(BKD_DRIVERS_DIR) + "/extract_driver",
                drive.Path() + "/TOOLS/extract_driver");
}

}  // namespace

int main(int argc, char** argv) {
  int members = argc > 1 ? std::atoi(argv[1]) : 100000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  harness::TempDrive big, small;
  Install(big);
  Install(small);
  if (!MakeArchive(big, members) || !MakeArchive(small, 20)) {
    std::fprintf(stderr, "cannot make the archives (python3)\n");
    return 1;
  }
  std::vector<double> after, total, repaint;
  struct KeyRow {
    const char* name;
    KeyPress key;
    std::vector<double> ms;
  };
  std::vector<KeyRow> keys = {{"Down", {Key::Down, nullptr}, {}},
                              {"PgDn", {Key::PgDn, nullptr}, {}},
                              {"Up", {Key::Up, nullptr}, {}},
                              {"PgUp", {Key::PgUp, nullptr}, {}},
                              {"Space (tag one)", {Key::Enter, " "}, {}},
                              {"S (tag all)", {Key::Enter, "S"}, {}},
                              {"U (untag all)", {Key::Enter, "U"}, {}}};
  for (int r = 0; r < rounds; ++r) {
    harness::Terminal s;
    Opening o = Open(s, small);
    harness::Terminal t;
    Opening b = Open(t, big);
    if (o.total < 0 || b.total < 0) {
      std::fprintf(stderr, "no Extract Files screen\n%s", t.Dump().c_str());
      return 1;
    }
    repaint.push_back(o.afterListing);
    after.push_back(b.afterListing);
    total.push_back(b.total);
    // In turn, so that every press changes the screen (S and U alternate).
    for (int n = 0; n < 5; ++n)
      for (KeyRow& k : keys) k.ms.push_back(KeyTime(t, k.key));
  }
  std::printf("%d members, %d rounds (medians; keys five presses a round)\n", members, rounds);
  std::printf("| what | median | max |\n|---|---|---|\n");
  auto row = [](const char* what, const std::vector<double>& v) {
    std::printf("| %s | %.1f ms | %.1f ms |\n", what, Median(v),
                *std::max_element(v.begin(), v.end()));
  };
  row("start to the screen", total);
  row("listing's end to the screen", after);
  row("one repaint (20 members, listing's end to the screen)", repaint);
  for (const KeyRow& k : keys) row(k.name, k.ms);
  return 0;
}
