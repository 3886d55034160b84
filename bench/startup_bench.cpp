// Time from starting bkd to its first complete start screen, over many runs
// through the scenario harness. Run by hand: startup_bench [runs].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

// True once the start screen stands complete, waiting for its first key.
bool StartScreenComplete(const harness::Terminal& t) {
  return t.Text(18, 9, 43) == "Select Drive?? A,B,C,D,E  [return for C:\\] " &&
         t.Text(24, 6, 32) == "Current action is   PKZIP.EXE   " && t.Text(1, 23, 1) == "\xC0" &&
         t.CursorColumn() == 29 && t.CursorRow() == 10;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) runs = 1;
  harness::TempDrive drive;
  drive.MakeDir("UTIL");
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    harness::Terminal t;
    auto start = std::chrono::steady_clock::now();
    t.Start(harness::DistDir() + "/bkd", {}, {drive.DrivesEnv()}, drive.Path());
    if (!t.WaitFor([&] { return StartScreenComplete(t); }, 10000)) {
      std::fprintf(stderr, "run %d: no start screen\n%s", i, t.Dump().c_str());
      return 1;
    }
    auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    t.Press(harness::Key::Esc);
    t.WaitExit();
  }
  std::sort(ms.begin(), ms.end());
  double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
  double median =
      ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  std::printf(
      "start to complete start screen, %d runs: mean %.2f ms, median %.2f ms, min %.2f ms, max "
      "%.2f ms\n",
      runs, mean, median, ms.front(), ms.back());
  return 0;
}
