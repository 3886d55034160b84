// Bytes the presenter sends to the terminal for one Space on the start
// screen (rows 6 and 7 change) against the first full screen. Counts the
// bytes read from the pty master until the program has been quiet for a
// while. Run by hand: presenter_bytes_bench [presses].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/harness/harness.h"

namespace {

// Pumps until nothing has arrived for quiet_ms; returns the bytes read so far.
unsigned long long UntilQuiet(harness::Terminal& t, int quiet_ms = 300) {
  for (;;) {
    unsigned long long before = t.BytesRead();
    t.Pump(quiet_ms);
    t.Pump(0);
    if (t.BytesRead() == before) return before;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int presses = argc > 1 ? std::atoi(argv[1]) : 20;
  if (presses < 1) presses = 1;
  harness::TempDrive drive;
  harness::Terminal t;
  t.Start(harness::DistDir() + "/bkd", {}, {drive.DrivesEnv()}, drive.Path());
  if (!t.WaitForText(18, 9, "Select Drive?? A,B,C,D,E  [return for C:\\] ")) {
    std::fprintf(stderr, "no start screen\n%s", t.Dump().c_str());
    return 1;
  }
  unsigned long long full = UntilQuiet(t);
  unsigned long long total = 0, most = 0, least = ~0ULL;
  for (int i = 0; i < presses; ++i) {
    unsigned long long before = t.BytesRead();
    t.Type(" ");
    const char* tool = i % 2 == 0 ? "PKUNZIP.EXE" : "  PKZIP.EXE";
    if (!t.WaitForText(42, 6, tool)) {
      std::fprintf(stderr, "press %d: no change\n%s", i, t.Dump().c_str());
      return 1;
    }
    unsigned long long sent = UntilQuiet(t) - before;
    total += sent;
    if (sent > most) most = sent;
    if (sent < least) least = sent;
  }
  t.Press(harness::Key::Esc);
  t.WaitExit();
  double mean = static_cast<double>(total) / presses;
  std::printf("first full start screen: %llu bytes\n", full);
  std::printf(
      "one Space (rows 6 and 7), %d presses: mean %.1f bytes, min %llu, max %llu (%.1f%% of the "
      "full screen)\n",
      presses, mean, least, most, 100.0 * mean / static_cast<double>(full));
  return 0;
}
