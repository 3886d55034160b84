// Helpers for the whole-program tours and the interruption tests: bkd (or
// bkdinst) started under a small shell that records the terminal's modes
// before and after it, the scratch files left on a drive, fingerprints of
// whole directories, a large compressible file, and the processes of the
// programs copied onto a drive.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/job_scenario.h"

namespace tour {

namespace fs = std::filesystem;

// The shell script around the program: the terminal's modes (stty -g) before
// and after it, "restored" in the state file when they are the same; the
// program's own exit code is the script's.
constexpr const char* WrapperScript =
    "before=$(stty -g); \"$1\"; rc=$?; after=$(stty -g); "
    "if [ \"$before\" = \"$after\" ]; then echo restored > \"$2\"; "
    "else printf 'before %s\\nafter %s\\n' \"$before\" \"$after\" > \"$2\"; fi; exit $rc";

// Starts program (a host path) in cwd under the recording shell.
inline void StartWrapped(harness::Terminal& term, const std::string& program,
                         const std::string& stateFile, const std::vector<std::string>& env,
                         const std::string& cwd) {
  term.Start("/bin/sh", {"-c", WrapperScript, "tour-wrapper", program, stateFile}, env, cwd);
}

// What the wrapper recorded about the terminal's modes ("restored" when the
// program gave them back as it found them).
inline std::string ModesAfterExit(const std::string& stateFile) {
  std::ifstream in(stateFile);
  std::string first;
  std::getline(in, first);
  return first;
}

// A bkd session on a fresh drive, started under the recording shell.
class Tour : public job_scenario::Session {
 public:
  using Session::Session;

  std::string StateFile() const { return scratch.Path() + "/modes"; }
  // Starts bkd (or another program of the home directory) under the wrapper.
  void StartProgram(const std::string& program = "bkd",
                    const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {drive.DrivesEnv('C')};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    StartWrapped(term, HomeHost() + "/" + program, StateFile(), env, HomeHost());
  }
  std::string ModesAfterExit() const { return tour::ModesAfterExit(StateFile()); }
};

// True when name is one of the front end's scratch files.
inline bool IsScratchName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower == "files.$$$" || lower == "unzip.lst";
}

// The scratch files anywhere below root, relative paths, sorted.
inline std::vector<std::string> ScratchFiles(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (IsScratchName(e.path().filename().string()))
      found.push_back(fs::relative(e.path(), root).string());
  std::sort(found.begin(), found.end());
  return found;
}

// The size and a 64-bit FNV-1a hash of a file's bytes.
inline std::string Fingerprint(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 1469598103934665603ULL;
  std::uint64_t size = 0;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got; ++i) {
      hash ^= static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]);
      hash *= 1099511628211ULL;
    }
    size += static_cast<std::uint64_t>(got);
  }
  std::ostringstream s;
  s << size << ":" << std::hex << hash;
  return s.str();
}

// Every regular file below dir (relative path) with its fingerprint.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = Fingerprint(e.path().string());
  return files;
}

// Writes about bytes of text built from random words: it deflates to about
// half, slowly at the highest level, so a job on it runs for seconds.
inline void WriteWordText(const std::string& path, std::uint64_t bytes, std::uint64_t seed = 1) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    int len = 2 + static_cast<int>(next() % 8);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  std::ofstream out(path, std::ios::binary);
  std::string block;
  std::uint64_t written = 0;
  while (written < bytes) {
    block.clear();
    while (block.size() < (1u << 20)) {
      block += words[next() % words.size()];
      block += (next() % 12 == 0) ? '\n' : ' ';
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    written += block.size();
  }
}

// The process whose program is the host file exe; 0 when none runs.
inline pid_t FindProcess(const std::string& exe) {
  std::error_code ec;
  fs::path want = fs::weakly_canonical(exe, ec);
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code lec;
    fs::path target = fs::read_symlink(e.path() / "exe", lec);
    if (!lec && target == want) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// True when the process has ended (gone, or a zombie waiting to be reaped).
inline bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

// Polls until pred holds; false after timeoutMs (harness::WaitUntil).
template <typename Pred>
bool PollUntil(Pred pred, int timeoutMs) {
  return harness::WaitUntil(pred, timeoutMs);
}

// The rows of the screen holding text.
inline int RowOf(const harness::Terminal& term, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (term.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

// File screen rows: the list window is screen rows 4 to 18, a row shows the
// name right-aligned in columns 5 to 19.
inline int FileRowOf(const harness::Terminal& term, const std::string& name) {
  for (int r = 4; r <= 18; ++r) {
    std::string shown = term.Text(5, r, 15);
    std::size_t first = shown.find_first_not_of(' ');
    if (first != std::string::npos && shown.substr(first) == name) return r;
  }
  return 0;
}
inline bool RowHighlighted(const harness::Terminal& term, int row) {
  harness::Cell c = term.At(1, row);
  return c.fg == 14 && c.bg == 6;
}

}  // namespace tour
