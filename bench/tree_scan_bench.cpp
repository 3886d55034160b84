// The tree scan on a host directory tree, without the console: DosStart with
// C: mapped onto the tree, then ScanDirectoryTree as a pass of the main
// cycle runs it, repeated. Prints the median time, the directories
// collected and how many directories the scan listed (SearchFirst calls).
// Run by hand: tree_scan_bench TREE [runs]  (bench/tree_scan_bench.sh makes
// the tree and times `find` beside it).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "state/shared_state.h"
#include "tree/tree.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [runs]\n", argv[0]);
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  if (runs < 1) runs = 1;
  std::string drives = std::string("C=") + argv[1];
  setenv("BKD_DRIVES", drives.c_str(), 1);
  if (chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const char* message = nullptr;
  if (!DosStart(&message)) {
    std::fprintf(stderr, "DosStart: %s\n", message ? message : "failed");
    return 2;
  }
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    SharedState.WorkDir = "";
    SharedState.DirCount = 1;
    ResetScanCounters();
    auto start = std::chrono::steady_clock::now();
    ScanDirectoryTree();
    auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "scan: median %.3f ms, min %.3f ms over %d runs; %d directories collected%s; %ld directories "
      "listed\n",
      ms[ms.size() / 2], ms.front(), runs, TreeScan.Length,
      TreeScan.ListCut ? " (list full, cut)" : "", TreeScan.DirectoriesListed);
  return 0;
}
