// How much the front end's child screen costs: a child printing 10 MB of text
// through RunProgram (shell_driver, libvterm, the cell buffer, the presenter)
// against the same output written straight to a terminal (cat on a harness
// pty). Both are read by the same harness terminal. Run by hand:
//   build-<name>/bench/child_output_bench [megabytes] [rounds]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since start.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes megabytes of 79-character text lines into the file.
void MakeText(const std::string& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  long long total = megabytes * 1024LL * 1024LL;
  for (long long written = 0, n = 0; written < total; ++n) {
    line = "line " + std::to_string(n) + " ";
    while (line.size() < 79) line += static_cast<char>('a' + (line.size() % 26));
    line += '\n';
    out << line;
    written += static_cast<long long>(line.size());
  }
}

// Time for cat to write the file straight onto a harness terminal.
double Straight(const harness::TempDrive& drive) {
  harness::Terminal term;
  Clock::time_point start = Clock::now();
  term.Start("/bin/cat", {"big.txt"}, {}, drive.Path());
  if (term.WaitExit(600000) != 0) std::fprintf(stderr, "cat did not end cleanly\n");
  return Since(start);
}

// Time for the same output through the front end's child screen.
double ThroughFrontEnd(const harness::TempDrive& drive) {
  harness::Terminal term;
  Clock::time_point start = Clock::now();
  // The host's cat through a drive on "/": a program path is a DOS path.
  term.Start(std::string(BKD_DRIVERS_DIR) + "/shell_driver", {"program", "D:\\bin\\cat", "big.txt"},
             {drive.DrivesEnv('C', "D=/")}, drive.Path());
  if (!term.WaitForAnywhere("STATUS 0", 600000))
    std::fprintf(stderr, "the driver did not finish\n");
  double seconds = Since(start);
  term.Type("q");
  term.WaitExit(10000);
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  harness::TempDrive drive;
  MakeText(drive.Path() + "/big.txt", megabytes);
  std::vector<double> straight, front;
  for (int i = 0; i < rounds; ++i) {
    straight.push_back(Straight(drive));
    front.push_back(ThroughFrontEnd(drive));
  }
  double s = Median(straight), f = Median(front);
  std::printf("%ld MB of text, median of %d rounds\n", megabytes, rounds);
  std::printf("  straight to a terminal (cat):  %.3f s\n", s);
  std::printf("  through the child screen:      %.3f s\n", f);
  std::printf("  ratio: %.2f (budget 2.00)\n", f / s);
  return 0;
}
